#pragma once
// A strict reader for the JSON records the forge and the engine catalog send: repeated keys
// are seen (not silently merged), integers keep their exact kind, a leading byte-order mark or
// anything after the value is refused, and every message names the line and column.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace pm {

struct JsonNode {
  enum class Kind { Null, Boolean, Unsigned, Negative, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  std::string text;  // String: the value; Float: the number as written
  std::vector<JsonNode> items;
  std::vector<std::string> keys;  // Object: the key of each item, repeats kept
  std::size_t line = 0, column = 0;          // where the value ends
  std::size_t end_line = 0, end_column = 0;  // containers: after the closing bracket
};

// Reads one whole document; a syntax fault answers "<reason> at line L column C".
Result<JsonNode> read_json_document(std::string_view text);

// "<message> at line L column C" for a message about this value.
std::string error_at(const JsonNode& node, std::string_view message);
std::string error_at_end(const JsonNode& node, std::string_view message);

// The reader's words for a value: "string \"x\"", "integer `5`", "map", "sequence", ...
std::string describe(const JsonNode& node);
// "invalid type: <found>, expected <wanted> at line L column C".
std::string type_error(const JsonNode& node, std::string_view wanted);

struct FieldSpec {
  std::string_view name;
  bool required;
};

// The fields of one record, written either as an object or as an array in field order.
class RecordView {
 public:
  // Errors: the record's type, a repeated known key, a missing required key, an array that
  // is too short or too long.
  static Result<RecordView> open(const JsonNode& node, std::string_view record_name,
                                 std::span<const FieldSpec> fields);
  // The value of field `index`, or nothing when absent.
  const JsonNode* field(std::size_t index) const { return values_[index]; }

 private:
  std::vector<const JsonNode*> values_;
};

// Typed readers of one value. `wanted` texts follow the reader's usual words.
Result<std::string> read_string(const JsonNode& node);
Result<std::uint64_t> read_u64(const JsonNode& node);
Result<std::uint32_t> read_u32(const JsonNode& node);
Result<bool> read_bool(const JsonNode& node);
// The items of a sequence, or the type error.
Result<const std::vector<JsonNode>*> read_sequence(const JsonNode& node);

}  // namespace pm
