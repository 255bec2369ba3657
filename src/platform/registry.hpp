#pragma once
// Reads of the system registry. The raw value bytes are returned; decoding (UTF-16, trailing
// NULs, blanks) is portable code of the callers so that it can be tested everywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pm {

enum class RegistryHive { LocalMachine, CurrentUser };

struct RegistryValue {
  std::uint32_t type = 0;  // 1 = string, 2 = expandable string, 4 = 32-bit number
  std::string bytes;       // the value's data exactly as stored
};

class Registry {
 public:
  virtual ~Registry() = default;
  virtual std::optional<RegistryValue> read(RegistryHive hive, std::string_view key,
                                            std::string_view value_name) const = 0;
};

}  // namespace pm
