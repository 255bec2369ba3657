#pragma once
// One string value of the system registry, decoded and trimmed.
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.hpp"

namespace pm {

// The registry's largest string we accept, terminator included (511 characters).
inline constexpr std::size_t kRegistryStringBytes = 1024;

// A plain string value (type 1) decoded from UTF-16LE, trailing NULs removed, then trimmed
// of white space; nothing for another type or a value that does not fit 1024 bytes with its
// terminator. An empty text is a value.
std::optional<std::string> decode_registry_string(const RegistryValue& value);

// An empty subkey names the hive itself, an empty value name the key's default value.
std::optional<std::string> read_registry_string(RegistryHive hive, std::string_view subkey,
                                                std::string_view value_name);

}  // namespace pm
