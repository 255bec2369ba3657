#pragma once
// Value readers shared by the configuration and the profile records. Errors name what was
// found and what was expected, in the reader's words.
#include <cstdint>
#include <limits>
#include <map>
#include <string>

#include "state/strict_json.hpp"
#include "util/result.hpp"

namespace pm::reading {

inline Result<std::string> read_text(const StrictJson& n) {
  if (n.kind != StrictJson::Kind::String) return fail(node_type_error(n, "a string"));
  return n.text;
}

inline Result<bool> read_flag(const StrictJson& n) {
  if (n.kind != StrictJson::Kind::Boolean) return fail(node_type_error(n, "a boolean"));
  return n.boolean;
}

// Only an integer written without fraction or exponent, from 0 to 4294967295.
inline Result<std::uint32_t> read_u32(const StrictJson& n) {
  if (n.kind == StrictJson::Kind::Integer ||
      (n.kind == StrictJson::Kind::Unsigned &&
       n.unsigned_value > std::numeric_limits<std::uint32_t>::max()))
    return fail("invalid value: " + describe_node(n) + ", expected u32");
  if (n.kind != StrictJson::Kind::Unsigned) return fail(node_type_error(n, "u32"));
  return static_cast<std::uint32_t>(n.unsigned_value);
}

// An object of strings; a repeated key keeps its later value.
inline Result<std::map<std::string, std::string>> read_text_map(const StrictJson& n) {
  if (n.kind != StrictJson::Kind::Object) return fail(node_type_error(n, "a map"));
  std::map<std::string, std::string> map;
  for (const auto& member : n.members) {
    auto v = read_text(member.value);
    if (!v) return fail(v.error());
    map.insert_or_assign(member.key, std::move(*v));
  }
  return map;
}

}  // namespace pm::reading
