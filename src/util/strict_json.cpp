/*
 * Turns JSON text or an already parsed value into a tree of JsonNode, and reads typed values and
 * records out of that tree. For text, CountingIterator counts the bytes the parser takes, and
 * TreeBuilder receives the parser's events and uses the same count to stamp nodes with line and
 * column. convert builds the tree from a value and stamps no positions. RecordView::open and the
 * read functions work on a finished tree and build their error sentences from its stamps. The view
 * and read_sequence hand out pointers into the tree, so it must outlive them.
 */
#include "util/strict_json.hpp"

#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

namespace pm {
namespace {

// Feeds the parser byte by byte while counting how far it has read, so that every event
// knows where in the text it happened.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  // Copies share one counter through the pointer, so it must outlive them. Only an increment adds
  // to it, which lets the end iterator hold the same pointer harmlessly.
  CountingIterator(const char* at, std::size_t* consumed) : at_(at), consumed_(consumed) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    ++*consumed_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  std::size_t* consumed_ = nullptr;
};

// Grows the tree as events arrive: a value goes under the innermost open container, a start event
// opens a container and an end event closes it. A handler that answers false stops the parse;
// too_deep and parse_error leave the reason in error_ first.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  TreeBuilder(std::string_view text, const std::size_t* consumed, std::size_t max_depth)
      : text_(text), consumed_(consumed), max_depth_(max_depth) {}

  bool null() override { return leaf(JsonNode::Kind::Null); }
  bool boolean(bool value) override {
    JsonNode& node = add(JsonNode::Kind::Boolean);
    node.boolean = value;
    return true;
  }
  // The parser hands only numbers written with a minus sign here, "-0" among them, which is
  // no unsigned number either.
  bool number_integer(number_integer_t value) override {
    add(JsonNode::Kind::Negative).negative_value = value;
    return true;
  }
  bool number_unsigned(number_unsigned_t value) override {
    add(JsonNode::Kind::Unsigned).unsigned_value = value;
    return true;
  }
  // The spelling is kept instead of the double, so an error can quote 1.50 as "1.50". An integer
  // too large for 64 bits also arrives here, and is therefore a Float to the readers.
  bool number_float(number_float_t, const string_t& raw) override {
    add(JsonNode::Kind::Float).text = raw;
    return true;
  }
  bool string(string_t& value) override {
    add(JsonNode::Kind::String).text = std::move(value);
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    if (too_deep()) return false;
    stack_.push_back(&add(JsonNode::Kind::Object));
    return true;
  }
  bool key(string_t& value) override {
    // Held until the value begins. add takes it while making the value's node, before a nested
    // object can announce keys of its own and overwrite it.
    pending_key_ = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    if (too_deep()) return false;
    stack_.push_back(&add(JsonNode::Kind::Array));
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& error) override {
    std::string reason = error.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while
    // parsing value - invalid literal; last read: 'x'" -> the part after ": ".
    if (auto colon = reason.find(": "); colon != std::string::npos)
      reason = reason.substr(colon + 2);
    // The position counts the bytes read, the last one included, so it already is a column counted
    // from 1 and nothing is added.
    auto [line, column] = position_of(position);
    error_ = reason + " at line " + std::to_string(line) + " column " + std::to_string(column);
    return false;
  }

  std::optional<JsonNode> root;
  std::string error_;

 private:
  // Offsets only grow while the parser runs, so the line count moves forward from the last
  // position asked for.
  std::pair<std::size_t, std::size_t> position_of(std::size_t offset) {
    // The parser may report a position past the last byte at the end of input; without this limit
    // the loop below would read beyond the text.
    offset = std::min(offset, text_.size());
    // An offset before the last one restarts the count from the top, so the answer is still right,
    // only slower to get.
    if (offset < scanned_) {
      scanned_ = 0;
      line_ = 1;
      line_start_ = 0;
    }
    for (; scanned_ < offset; ++scanned_) {
      if (text_[scanned_] == '\n') {
        ++line_;
        line_start_ = scanned_ + 1;
      }
    }
    // The column is the distance in bytes from the line's start, 0 for its first byte, so a caller
    // passing the offset of a byte adds 1. A character of two UTF-8 bytes counts as two.
    return {line_, offset - line_start_};
  }
  std::size_t scanned_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;

  // The reference lasts until the same container gets its next item, because the vector may then
  // move its nodes. Handlers fill the node at once, or keep a container on stack_ only while it is
  // open, when its parent cannot grow.
  JsonNode& add(JsonNode::Kind kind) {
    JsonNode node;
    node.kind = kind;
    // The parser has read one byte past a scalar's end; containers are stamped on close.
    auto [line, column] = position_of(*consumed_ > 0 ? *consumed_ - 1 : 0);
    node.line = line;
    node.column = column + 1;
    // The outermost value has no parent. It lives in root, whose address stays the same during the
    // parse, so it can go on stack_ like the others.
    if (stack_.empty()) {
      root = std::move(node);
      return *root;
    }
    JsonNode* parent = stack_.back();
    // Keys and items grow in step, so keys[i] names items[i]; an array leaves its keys empty.
    if (parent->kind == JsonNode::Kind::Object) parent->keys.push_back(std::move(pending_key_));
    parent->items.push_back(std::move(node));
    return parent->items.back();
  }
  bool too_deep() {
    // Asked before the new container is pushed. With max_depth_ 2, [[1]] passes, and the third
    // bracket of [[[1]]] finds two open containers and is refused. Scalars are not checked.
    if (stack_.size() < max_depth_) return false;
    auto [line, column] = position_of(*consumed_ > 0 ? *consumed_ - 1 : 0);
    error_ = "recursion limit exceeded at line " + std::to_string(line) + " column " +
             std::to_string(column + 1);
    return true;
  }
  bool leaf(JsonNode::Kind kind) {
    add(kind);
    return true;
  }
  bool close() {
    JsonNode* node = stack_.back();
    // The closing bracket is the last byte read, so the whole count gives its column from 1: in
    // "[1]" the count is 3 and so is end_column.
    auto [line, column] = position_of(*consumed_);
    node->end_line = line;
    node->end_column = column;
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  std::size_t max_depth_;
  std::vector<JsonNode*> stack_;
  std::string pending_key_;
};

// Unlike the parser's limit, this one counts scalars too, with the outermost value at depth 0.
// With max_depth 2, the 1 in [[1]] is at depth 2 and passes; in [[[1]]] it is at depth 3 and the
// whole conversion fails.
Result<JsonNode> convert(const Json& value, std::size_t depth, std::size_t max_depth) {
  if (depth > max_depth) return fail("nesting too deep");
  JsonNode node;
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      break;
    case Json::value_t::boolean:
      node.kind = JsonNode::Kind::Boolean;
      node.boolean = value.get<bool>();
      break;
    case Json::value_t::number_integer: {
      const auto v = value.get<std::int64_t>();
      // A signed number may still be positive. It becomes Unsigned so that 5 looks the same to the
      // readers as it does when parsed from text; Negative is left for values below zero.
      if (v >= 0) {
        node.kind = JsonNode::Kind::Unsigned;
        node.unsigned_value = static_cast<std::uint64_t>(v);
      } else {
        node.kind = JsonNode::Kind::Negative;
        node.negative_value = v;
      }
      break;
    }
    case Json::value_t::number_unsigned:
      node.kind = JsonNode::Kind::Unsigned;
      node.unsigned_value = value.get<std::uint64_t>();
      break;
    case Json::value_t::number_float: {
      node.kind = JsonNode::Kind::Float;
      std::ostringstream out;
      // There is no source spelling to keep, so the stream's default of six significant digits
      // shapes the text: 1234567.0 becomes "1.23457e+06".
      out << value.get<double>();
      node.text = out.str();
      break;
    }
    case Json::value_t::string:
      node.kind = JsonNode::Kind::String;
      node.text = value.get<std::string>();
      break;
    case Json::value_t::binary:
      return fail("invalid type: byte array");
    case Json::value_t::array:
      node.kind = JsonNode::Kind::Array;
      node.items.reserve(value.size());
      for (const auto& item : value) {
        auto child = convert(item, depth + 1, max_depth);
        if (!child) return child;
        node.items.push_back(std::move(*child));
      }
      break;
    case Json::value_t::object:
      node.kind = JsonNode::Kind::Object;
      node.items.reserve(value.size());
      node.keys.reserve(value.size());
      for (const auto& [key, item] : value.items()) {
        auto child = convert(item, depth + 1, max_depth);
        if (!child) return child;
        node.keys.push_back(key);
        node.items.push_back(std::move(*child));
      }
      break;
  }
  return node;
}

// " at line L column C" of the byte at `offset`, columns counted from 1.
std::string position_text(std::string_view text, std::size_t offset) {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1);
}

}  // namespace

Result<JsonNode> json_node_from_value(const Json& value, std::size_t max_depth) {
  return convert(value, 0, max_depth);
}

Result<JsonNode> read_json_document(std::string_view text, std::size_t max_depth) {
  // The parser would skip a UTF-8 byte order mark without a word, so it has to be refused before
  // parsing.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");
  std::size_t consumed = 0;
  TreeBuilder builder(text, &consumed, max_depth);
  CountingIterator first(text.data(), &consumed);
  CountingIterator last(text.data() + text.size(), &consumed);
  // The builder keeps pointers to the open containers; only the innermost one grows, so the
  // pointers to its ancestors stay valid.
  bool ok = false;
  try {
    // The true makes the parser refuse a second value or other text after the first; the false
    // keeps comments an error.
    ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                   true, false);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
  if (!ok || !builder.root) {
    return fail(builder.error_.empty() ? "EOF while parsing a value at line 1 column 0"
                                       : builder.error_);
  }
  // The parser takes a NUL byte for the end of the text. Inside a value one is refused
  // already, so one that is left stands after the value, where only white space may.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return fail("trailing characters" + position_text(text, nul));
  }
  return std::move(*builder.root);
}

std::string error_at(const JsonNode& node, std::string_view message) {
  return std::string(message) + " at line " + std::to_string(node.line) + " column " +
         std::to_string(node.column);
}

std::string error_at_end(const JsonNode& node, std::string_view message) {
  // Lines count from 1, so 0 means that close() never stamped this node, as with a scalar or a
  // converted value. The node's own position is used instead.
  if (node.end_line == 0) return error_at(node, message);
  return std::string(message) + " at line " + std::to_string(node.end_line) + " column " +
         std::to_string(node.end_column);
}

std::string describe(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::Null:
      return "null";
    case JsonNode::Kind::Boolean:
      return std::string("boolean `") + (node.boolean ? "true" : "false") + "`";
    case JsonNode::Kind::Unsigned:
      return "integer `" + std::to_string(node.unsigned_value) + "`";
    case JsonNode::Kind::Negative:
      // An integer zero has no sign, so to_string would print "0"; from parsed text, a Negative
      // node holding zero was written with a minus.
      if (node.negative_value == 0) return "integer `-0`";
      return "integer `" + std::to_string(node.negative_value) + "`";
    case JsonNode::Kind::Float:
      return "floating point `" + node.text + "`";
    // Read text is valid UTF-8; a value handed over from elsewhere may not be.
    case JsonNode::Kind::String:
      // dump adds the quotes and escapes; with its default handler it would throw on invalid UTF-8
      // instead of replacing it.
      return "string " + nlohmann::json(node.text).dump(-1, ' ', false,
                                                        nlohmann::json::error_handler_t::replace);
    case JsonNode::Kind::Array:
      return "sequence";
    case JsonNode::Kind::Object:
      return "map";
  }
  return "value";
}

std::string type_error_text(const JsonNode& node, std::string_view wanted) {
  return "invalid type: " + describe(node) + ", expected " + std::string(wanted);
}

std::string type_error(const JsonNode& node, std::string_view wanted) {
  return error_at(node, type_error_text(node, wanted));
}

// Leaves values_[f] pointing at the item for fields[f], or null where the field was not given, so
// object and array forms look alike afterwards. The pointers lead into node, which must stay alive
// and unchanged while the view is used.
Result<RecordView> RecordView::open(const JsonNode& node, std::string_view record_name,
                                    std::span<const FieldSpec> fields) {
  RecordView view;
  view.values_.assign(fields.size(), nullptr);
  if (node.kind == JsonNode::Kind::Object) {
    for (std::size_t i = 0; i < node.items.size(); ++i) {
      for (std::size_t f = 0; f < fields.size(); ++f) {
        // A key that matches no field is passed over without an error.
        if (node.keys[i] != fields[f].name) continue;
        if (view.values_[f] != nullptr) {
          return fail(error_at(node.items[i], "duplicate field `" + node.keys[i] + "`"));
        }
        view.values_[f] = &node.items[i];
      }
    }
    // Checked after all members are matched, since they may come in any order. The first absent
    // field in table order is named, at the object's closing brace.
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (fields[f].required && view.values_[f] == nullptr) {
        return fail(error_at_end(node, "missing field `" + std::string(fields[f].name) + "`"));
      }
    }
    return view;
  }
  if (node.kind == JsonNode::Kind::Array) {
    if (node.items.size() > fields.size()) {
      return fail(error_at_end(node, "invalid length " + std::to_string(node.items.size()) +
                                         ", expected fewer elements in array"));
    }
    // The length named is the position of the first required field the array lacks.
    for (std::size_t f = node.items.size(); f < fields.size(); ++f) {
      // With three fields of which only the third is required, an array of one value stops at f =
      // 2 and answers "invalid length 2, expected struct NAME with 3 elements".
      if (fields[f].required) {
        return fail(error_at_end(node, "invalid length " + std::to_string(f) +
                                           ", expected struct " + std::string(record_name) +
                                           " with " + std::to_string(fields.size()) + " elements"));
      }
    }
    for (std::size_t f = 0; f < node.items.size(); ++f) view.values_[f] = &node.items[f];
    return view;
  }
  return fail(type_error(node, "struct " + std::string(record_name)));
}

Result<std::string> read_string(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::String) return fail(type_error(node, "a string"));
  return node.text;
}

Result<std::uint64_t> read_u64(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::Unsigned) return node.unsigned_value;
  // A negative integer has the right type but lies out of range, so it is an invalid value.
  // Anything else, 1.0 included, is an invalid type.
  if (node.kind == JsonNode::Kind::Negative) {
    return fail(error_at(node, "invalid value: " + describe(node) + ", expected u64"));
  }
  return fail(type_error(node, "u64"));
}

Result<std::uint32_t> read_u32(const JsonNode& node) {
  // 4294967295 is the largest number accepted; 4294967296 is an invalid value, not an invalid
  // type.
  if (node.kind == JsonNode::Kind::Unsigned && node.unsigned_value <= 0xFFFFFFFFull) {
    return static_cast<std::uint32_t>(node.unsigned_value);
  }
  if (node.kind == JsonNode::Kind::Unsigned || node.kind == JsonNode::Kind::Negative) {
    return fail(error_at(node, "invalid value: " + describe(node) + ", expected u32"));
  }
  return fail(type_error(node, "u32"));
}

Result<bool> read_bool(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::Boolean) return fail(type_error(node, "a boolean"));
  return node.boolean;
}

// Answers the node's own items, not a copy, and on success the pointer is never null, even for an
// empty array.
Result<const std::vector<JsonNode>*> read_sequence(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::Array) return fail(type_error(node, "a sequence"));
  return &node.items;
}

}  // namespace pm
