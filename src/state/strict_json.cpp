#include "state/strict_json.hpp"

#include <sstream>

namespace pm {
namespace {

class TreeBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  JsonNode root;
  std::string error;

  bool null() { return leaf().has_value(); }
  bool boolean(bool value) {
    auto n = leaf();
    if (!n) return false;
    (*n)->kind = JsonNode::Kind::Boolean;
    (*n)->boolean = value;
    return true;
  }
  bool number_integer(number_integer_t value) {
    auto n = leaf();
    if (!n) return false;
    if (value >= 0) {
      (*n)->kind = JsonNode::Kind::Unsigned;
      (*n)->unsigned_value = static_cast<std::uint64_t>(value);
    } else {
      (*n)->kind = JsonNode::Kind::Integer;
      (*n)->integer = value;
    }
    return true;
  }
  bool number_unsigned(number_unsigned_t value) {
    auto n = leaf();
    if (!n) return false;
    (*n)->kind = JsonNode::Kind::Unsigned;
    (*n)->unsigned_value = value;
    return true;
  }
  bool number_float(number_float_t value, const string_t&) {
    auto n = leaf();
    if (!n) return false;
    (*n)->kind = JsonNode::Kind::Float;
    (*n)->floating = value;
    return true;
  }
  bool string(string_t& value) {
    auto n = leaf();
    if (!n) return false;
    (*n)->kind = JsonNode::Kind::String;
    (*n)->text = std::move(value);
    return true;
  }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(JsonNode::Kind::Object); }
  bool key(string_t& value) {
    JsonNode* object = stack_.back();
    object->members.push_back(JsonMember{std::move(value), {}});
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(JsonNode::Kind::Array); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    if (error.empty()) error = e.what();
    return false;
  }

 private:
  // The node the next value goes into: the root, the member whose key came last, or a new
  // array element. A parent's vector grows only while none of its children is open, so the
  // pointers on the stack stay valid.
  std::optional<JsonNode*> leaf() {
    if (stack_.empty()) {
      if (root_taken_) return std::nullopt;
      root_taken_ = true;
      return &root;
    }
    JsonNode* parent = stack_.back();
    if (parent->kind == JsonNode::Kind::Object) {
      return &parent->members.back().value;
    }
    parent->items.emplace_back();
    return &parent->items.back();
  }

  bool open(JsonNode::Kind kind) {
    if (stack_.size() >= kMaxJsonDepth) {
      error = "nesting too deep";
      return false;
    }
    auto n = leaf();
    if (!n) return false;
    (*n)->kind = kind;
    stack_.push_back(*n);
    return true;
  }

  std::vector<JsonNode*> stack_;
  bool root_taken_ = false;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

Result<JsonNode> convert(const Json& value, std::size_t depth) {
  if (depth > kMaxJsonDepth) return fail("nesting too deep");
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
      if (v >= 0) {
        node.kind = JsonNode::Kind::Unsigned;
        node.unsigned_value = static_cast<std::uint64_t>(v);
      } else {
        node.kind = JsonNode::Kind::Integer;
        node.integer = v;
      }
      break;
    }
    case Json::value_t::number_unsigned:
      node.kind = JsonNode::Kind::Unsigned;
      node.unsigned_value = value.get<std::uint64_t>();
      break;
    case Json::value_t::number_float:
      node.kind = JsonNode::Kind::Float;
      node.floating = value.get<double>();
      break;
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
        auto child = convert(item, depth + 1);
        if (!child) return child;
        node.items.push_back(std::move(*child));
      }
      break;
    case Json::value_t::object:
      node.kind = JsonNode::Kind::Object;
      node.members.reserve(value.size());
      for (const auto& [key, item] : value.items()) {
        auto child = convert(item, depth + 1);
        if (!child) return child;
        node.members.push_back(JsonMember{key, std::move(*child)});
      }
      break;
  }
  return node;
}

}  // namespace

Result<JsonNode> parse_strict_json(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && is_json_space(text[first])) ++first;
  if (first == text.size()) return fail("EOF while parsing a value");
  if (text[first] != '{' && text[first] != '[') return fail("expected value at the start");
  TreeBuilder builder;
  const bool ok = Json::sax_parse(text.begin() + static_cast<std::ptrdiff_t>(first), text.end(),
                                  &builder, nlohmann::detail::input_format_t::json, true);
  if (!ok) return fail(builder.error.empty() ? "malformed JSON" : builder.error);
  return std::move(builder.root);
}

Result<JsonNode> node_from_json(const Json& value) { return convert(value, 0); }

std::string describe_node(const JsonNode& node) {
  switch (node.kind) {
    case JsonNode::Kind::Null:
      return "null";
    case JsonNode::Kind::Boolean:
      return std::string("boolean `") + (node.boolean ? "true" : "false") + "`";
    case JsonNode::Kind::Integer:
      return "integer `" + std::to_string(node.integer) + "`";
    case JsonNode::Kind::Unsigned:
      return "integer `" + std::to_string(node.unsigned_value) + "`";
    case JsonNode::Kind::Float: {
      std::ostringstream out;
      out << node.floating;
      return "floating point `" + out.str() + "`";
    }
    case JsonNode::Kind::String:
      return "string " + Json(node.text).dump(-1, ' ', false, Json::error_handler_t::replace);
    case JsonNode::Kind::Array:
      return "sequence";
    case JsonNode::Kind::Object:
      return "map";
  }
  return "value";
}

std::string node_type_error(const JsonNode& found, std::string_view wanted) {
  return "invalid type: " + describe_node(found) + ", expected " + std::string(wanted);
}

}  // namespace pm
