#pragma once
// The one strict JSON reader of the product, for the records the forge and the engine catalog
// send as well as for the launcher's own files: repeated keys are seen (not silently merged),
// integers keep their exact kind, a leading byte-order mark or anything after the value is
// refused, and every message about a read text names the line and column.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"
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
  // Where the value ends; 0 for a node made from an already parsed value.
  std::size_t line = 0, column = 0;
  std::size_t end_line = 0, end_column = 0;  // containers: after the closing bracket
};

// The documents from outside nest a few levels; a text nesting deeper than this many arrays
// and objects is refused, so that neither the tree nor its (recursive) teardown grows with
// what a server sends.
inline constexpr std::size_t kJsonRecordDepth = 127;

// Reads one whole document; a syntax fault answers "<reason> at line L column C", nesting
// deeper than `max_depth` containers "recursion limit exceeded at line L column C".
Result<JsonNode> read_json_document(std::string_view text,
                                    std::size_t max_depth = kJsonRecordDepth);

// The same tree from an already parsed value (no key can repeat there, and no node has a
// position). A value more than `max_depth` levels below the top answers "nesting too deep".
// A float is described the way the stream library prints the double.
Result<JsonNode> json_node_from_value(const Json& value, std::size_t max_depth);

// "<message> at line L column C" for a message about this value.
std::string error_at(const JsonNode& node, std::string_view message);
std::string error_at_end(const JsonNode& node, std::string_view message);

// The reader's words for a value: "string \"x\"", "integer `5`", "map", "sequence", ...
std::string describe(const JsonNode& node);
// "invalid type: <found>, expected <wanted>", for records whose errors name no position.
std::string type_error_text(const JsonNode& node, std::string_view wanted);
// The same followed by " at line L column C".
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
