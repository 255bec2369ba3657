/*
 * Each optional reader tries one alternative of the stored variant: anything else there reads as
 * absent, but an index past the end throws.
 */
#include "tasks/call.hpp"

namespace pm {

std::optional<std::string> Args::optional_text(std::size_t i) const {
  if (const auto* s = std::get_if<std::string>(&values_.at(i))) return *s;
  return std::nullopt;
}

std::optional<bool> Args::optional_boolean(std::size_t i) const {
  if (const auto* b = std::get_if<bool>(&values_.at(i))) return *b;
  return std::nullopt;
}

}  // namespace pm
