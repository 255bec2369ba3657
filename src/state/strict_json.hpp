#pragma once
// A JSON reader for the launcher's own files that keeps what a plain JSON tree loses: a key
// written twice, the exact kind of a number, and nothing tolerated around the value (no
// byte-order mark, no trailing text).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

struct StrictJsonMember;

struct StrictJson {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;  // a negative integer
  std::uint64_t unsigned_value = 0;
  double floating = 0;  // a number with a fraction or an exponent
  std::string text;
  std::vector<StrictJson> items;
  std::vector<StrictJsonMember> members;  // in written order; a repeated key stays repeated
};

struct StrictJsonMember {
  std::string key;
  StrictJson value;
};

// Deeper nesting than any launcher file has is refused, which keeps hostile input from
// exhausting the stack.
inline constexpr std::size_t kMaxJsonDepth = 64;

// Only space, tab, CR and LF may stand around the one value, which must be an object or an
// array.
Result<StrictJson> parse_strict_json(std::string_view text);

// The same tree from an already parsed value (no key can repeat there).
Result<StrictJson> node_from_json(const Json& value);

// "integer `5`", "string \"x\"", "map", ... as in the reader's type errors.
std::string describe_node(const StrictJson& node);
// "invalid type: <found>, expected <wanted>".
std::string node_type_error(const StrictJson& found, std::string_view wanted);

}  // namespace pm
