#pragma once
// One JSON type for the whole product. Records keep their field order on the wire.
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pm {

using Json = nlohmann::ordered_json;

// Describes a value the way the JSON reader's type errors do: "a string \"x\"" style texts
// are not used; we follow the reader's own form, e.g. "integer `5`", "string \"x\"", "null",
// "boolean `true`", "map", "sequence", "floating point `1.5`".
std::string describe_json_value(const Json& value);

// "invalid type: <found>, expected <wanted>".
std::string json_type_error(const Json& found, std::string_view wanted);

// An empty object or array with room for `size` members or items, for writers that know how
// many they add: a growing ordered object copies every member it already holds (its pairs have
// a constant key and so cannot move).
Json object_with_room(std::size_t size);
Json array_with_room(std::size_t size);

// Adds a member at the end of an object without first looking for the key, as operator[]
// does for every member: for writers whose keys are distinct by construction (a record's
// fields, the keys of a std::map). `object` must be an object.
inline void append_member(Json& object, std::string_view key, Json value) {
  object.get_ref<Json::object_t&>().emplace_back(std::string(key), std::move(value));
}

// Compact JSON text; invalid UTF-8 in strings is an error rather than an exception.
std::expected<std::string, std::string> to_compact_json(const Json& value);

// The UTF-16 unit that the "\uXXXX" escape at `at` spells (hex digits of either case);
// nothing where no such escape stands.
std::optional<unsigned> json_escape_unit_at(std::string_view text, std::size_t at);

// The JSON text with every unpaired UTF-16 surrogate escape in its strings ("\ud800", which
// JavaScript writes for a lone surrogate and the JSON reader refuses) replaced by `stand_in`,
// another escape of six characters, so that everything else stays where it was; nothing when
// the text holds none. Other escapes, an escaped backslash among them, are kept as they are.
std::optional<std::string> replace_unpaired_surrogate_escapes(std::string_view text,
                                                              std::string_view stand_in);

}  // namespace pm
