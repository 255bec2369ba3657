/*
 * Reads a registry value and decodes plain UTF-16 text to trimmed UTF-8. A missing registry, a
 * failed read, another value type and an overlong text all give nothing, so callers cannot tell
 * them apart.
 */
#include "state/registry_read.hpp"

#include "platform/services.hpp"
#include "util/unicode_text.hpp"

namespace pm {

std::optional<std::string> decode_registry_string(const RegistryValue& value) {
  constexpr std::uint32_t kPlainString = 1;
  if (value.type != kPlainString) return std::nullopt;
  std::string_view data = value.bytes;
  // The system hands the text out with a closing NUL, adding one where it was stored without.
  const bool terminated =
      data.size() >= 2 && data[data.size() - 1] == '\0' && data[data.size() - 2] == '\0';
  // Counts whole UTF-16 units plus a closing NUL: "ab" needs 6 bytes, whether stored as 4 without
  // the NUL or as 6 with it.
  const std::size_t needed = (data.size() & ~std::size_t{1}) + (terminated ? 0 : 2);
  if (needed > kRegistryStringBytes) return std::nullopt;
  std::string text = utf16le_to_utf8(data);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return std::string(trim_unicode(text));
}

std::optional<std::string> read_registry_string(RegistryHive hive, std::string_view subkey,
                                                std::string_view value_name) {
  const Registry* registry = services().registry;
  if (registry == nullptr) return std::nullopt;
  auto value = registry->read(hive, subkey, value_name);
  if (!value) return std::nullopt;
  return decode_registry_string(*value);
}

}  // namespace pm
