/*
 * Answers registry queries where there is no registry: reads find no value and subkey lists are
 * empty.
 */
#include "platform/posix/posix_platform.hpp"

namespace pm::posix {

std::optional<RegistryValue> NoRegistry::read(RegistryHive, std::string_view,
                                              std::string_view) const {
  return std::nullopt;
}

std::vector<std::string> NoRegistry::subkey_names(RegistryHive, std::string_view) const {
  return {};
}

}  // namespace pm::posix
