#pragma once
// Reads of the system registry. The raw value bytes are returned; decoding (UTF-16, trailing
// NULs, blanks) is portable code of the callers so that it can be tested everywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // The names of the key's direct subkeys in the system's enumeration order, read by index
  // from 0 until the first index the system does not answer (the end, or any error, a name
  // longer than 255 UTF-16 units included). A key that cannot be opened has none.
  virtual std::vector<std::string> subkey_names(RegistryHive hive, std::string_view key) const = 0;
};

}  // namespace pm
