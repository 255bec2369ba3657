#pragma once
// Value readers shared by the configuration and the profile records. Errors name what was
// found and what was expected, in the reader's words, but no position: the page hands the
// same records over as already parsed values, which have none.
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "util/result.hpp"
#include "util/strict_json.hpp"

namespace pm::reading {

inline Result<std::string> read_text(const JsonNode& n) {
  if (n.kind != JsonNode::Kind::String) return fail(type_error_text(n, "a string"));
  return n.text;
}

inline Result<bool> read_flag(const JsonNode& n) {
  if (n.kind != JsonNode::Kind::Boolean) return fail(type_error_text(n, "a boolean"));
  return n.boolean;
}

// Only an integer written without fraction or exponent, from 0 to 4294967295.
inline Result<std::uint32_t> read_uint32(const JsonNode& n) {
  if (n.kind == JsonNode::Kind::Negative ||
      (n.kind == JsonNode::Kind::Unsigned &&
       n.unsigned_value > std::numeric_limits<std::uint32_t>::max()))
    return fail("invalid value: " + describe(n) + ", expected u32");
  if (n.kind != JsonNode::Kind::Unsigned) return fail(type_error_text(n, "u32"));
  return static_cast<std::uint32_t>(n.unsigned_value);
}

// An object of strings; a repeated key keeps its later value.
inline Result<std::map<std::string, std::string>> read_text_map(const JsonNode& n) {
  if (n.kind != JsonNode::Kind::Object) return fail(type_error_text(n, "a map"));
  std::map<std::string, std::string> map;
  for (std::size_t i = 0; i < n.items.size(); ++i) {
    auto v = read_text(n.items[i]);
    if (!v) return fail(v.error());
    map.insert_or_assign(n.keys[i], std::move(*v));
  }
  return map;
}

}  // namespace pm::reading
