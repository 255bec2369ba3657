#pragma once
// One JSON type for the whole product. Records keep their field order on the wire.
#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace pm {

using Json = nlohmann::ordered_json;

// Describes a value the way the JSON reader's type errors do: "a string \"x\"" style texts
// are not used; we follow the reader's own form, e.g. "integer `5`", "string \"x\"", "null",
// "boolean `true`", "map", "sequence", "floating point `1.5`".
std::string describe_json_value(const Json& value);

// "invalid type: <found>, expected <wanted>".
std::string json_type_error(const Json& found, std::string_view wanted);

// Compact JSON text; invalid UTF-8 in strings is an error rather than an exception.
std::expected<std::string, std::string> to_compact_json(const Json& value);

}  // namespace pm
