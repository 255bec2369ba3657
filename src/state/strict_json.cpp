/*
 * Turns JSON text, or an already parsed Json value, into a StrictJson tree and words type errors
 * about its nodes. Text runs through a SAX parse whose events TreeBuilder writes straight into
 * nodes, so equal keys are never merged; a parsed value is copied by recursion in convert. Both
 * routes store a non-negative integer as Unsigned and keep Integer for negative ones, and both
 * bound the nesting with kMaxJsonDepth.
 */
#include "state/strict_json.hpp"

#include <sstream>

namespace pm {
namespace {

// The handler that Json::sax_parse calls for each token. A callback that returns false stops the
// parse. Scalars claim their place through leaf() and containers through open(), which also makes
// them the parent of what follows until their end event.
class TreeBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  StrictJson root;
  std::string error;

  // A new node already has the kind Null, so claiming its place is enough.
  bool null() { return leaf().has_value(); }
  bool boolean(bool value) {
    auto n = leaf();
    if (!n) return false;
    (*n)->kind = StrictJson::Kind::Boolean;
    (*n)->boolean = value;
    return true;
  }
  bool number_integer(number_integer_t value) {
    auto n = leaf();
    if (!n) return false;
    // The parser sends numbers written with a minus sign here, so "-0" arrives as 0 and becomes
    // Unsigned.
    if (value >= 0) {
      (*n)->kind = StrictJson::Kind::Unsigned;
      (*n)->unsigned_value = static_cast<std::uint64_t>(value);
    } else {
      (*n)->kind = StrictJson::Kind::Integer;
      (*n)->integer = value;
    }
    return true;
  }
  bool number_unsigned(number_unsigned_t value) {
    auto n = leaf();
    if (!n) return false;
    (*n)->kind = StrictJson::Kind::Unsigned;
    (*n)->unsigned_value = value;
    return true;
  }
  // An integer too large for 64 bits also arrives here, as the nearest double.
  bool number_float(number_float_t value, const string_t&) {
    auto n = leaf();
    if (!n) return false;
    (*n)->kind = StrictJson::Kind::Float;
    (*n)->floating = value;
    return true;
  }
  bool string(string_t& value) {
    auto n = leaf();
    if (!n) return false;
    (*n)->kind = StrictJson::Kind::String;
    (*n)->text = std::move(value);
    return true;
  }
  // JSON text has no binary values; the SAX interface demands the method all the same.
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(StrictJson::Kind::Object); }
  bool key(string_t& value) {
    StrictJson* object = stack_.back();
    // The member is added with a Null value, which the next value event fills through leaf().
    // Equal keys are not looked up: {"a":1,"a":2} gives two members.
    object->members.push_back(StrictJsonMember{std::move(value), {}});
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(StrictJson::Kind::Array); }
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
  std::optional<StrictJson*> leaf() {
    if (stack_.empty()) {
      // With no container open the value is the root, and there is room for only one.
      if (root_taken_) return std::nullopt;
      root_taken_ = true;
      return &root;
    }
    StrictJson* parent = stack_.back();
    if (parent->kind == StrictJson::Kind::Object) {
      return &parent->members.back().value;
    }
    parent->items.emplace_back();
    return &parent->items.back();
  }

  bool open(StrictJson::Kind kind) {
    // The stack holds the containers now open, so the 64th nested one still opens and the 65th is
    // refused.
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

  // The open containers, outermost last to close. They point into root, so the builder must stay
  // where it is during the parse.
  std::vector<StrictJson*> stack_;
  bool root_taken_ = false;
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

Result<StrictJson> convert(const Json& value, std::size_t depth) {
  // The root has depth 0, so a value at depth 64 passes and one at 65 fails the whole conversion.
  if (depth > kMaxJsonDepth) return fail("nesting too deep");
  StrictJson node;
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      break;
    case Json::value_t::boolean:
      node.kind = StrictJson::Kind::Boolean;
      node.boolean = value.get<bool>();
      break;
    case Json::value_t::number_integer: {
      const auto v = value.get<std::int64_t>();
      // A Json built in code can hold a non-negative number in its signed type; it must give the
      // same kind as the text reader does.
      if (v >= 0) {
        node.kind = StrictJson::Kind::Unsigned;
        node.unsigned_value = static_cast<std::uint64_t>(v);
      } else {
        node.kind = StrictJson::Kind::Integer;
        node.integer = v;
      }
      break;
    }
    case Json::value_t::number_unsigned:
      node.kind = StrictJson::Kind::Unsigned;
      node.unsigned_value = value.get<std::uint64_t>();
      break;
    case Json::value_t::number_float:
      node.kind = StrictJson::Kind::Float;
      node.floating = value.get<double>();
      break;
    case Json::value_t::string:
      node.kind = StrictJson::Kind::String;
      node.text = value.get<std::string>();
      break;
    case Json::value_t::binary:
      return fail("invalid type: byte array");
    case Json::value_t::array:
      node.kind = StrictJson::Kind::Array;
      node.items.reserve(value.size());
      for (const auto& item : value) {
        auto child = convert(item, depth + 1);
        // The first failing child ends the conversion at every level above it, so no partial tree
        // is returned.
        if (!child) return child;
        node.items.push_back(std::move(*child));
      }
      break;
    case Json::value_t::object:
      node.kind = StrictJson::Kind::Object;
      node.members.reserve(value.size());
      for (const auto& [key, item] : value.items()) {
        auto child = convert(item, depth + 1);
        if (!child) return child;
        node.members.push_back(StrictJsonMember{key, std::move(*child)});
      }
      break;
  }
  return node;
}

}  // namespace

Result<StrictJson> parse_strict_json(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && is_json_space(text[first])) ++first;
  if (first == text.size()) return fail("EOF while parsing a value");
  // This also refuses a byte-order mark, which the parser itself would skip, and a bare scalar
  // such as 5.
  if (text[first] != '{' && text[first] != '[') return fail("expected value at the start");
  TreeBuilder builder;
  // The last argument makes the parser demand the end of the text after the value, so "{} x"
  // fails.
  const bool ok = Json::sax_parse(text.begin() + static_cast<std::ptrdiff_t>(first), text.end(),
                                  &builder, nlohmann::detail::input_format_t::json, true);
  // A callback can stop the parse without leaving a message, hence the general text.
  if (!ok) return fail(builder.error.empty() ? "malformed JSON" : builder.error);
  return std::move(builder.root);
}

Result<StrictJson> node_from_json(const Json& value) { return convert(value, 0); }

std::string describe_node(const StrictJson& node) {
  switch (node.kind) {
    case StrictJson::Kind::Null:
      return "null";
    case StrictJson::Kind::Boolean:
      return std::string("boolean `") + (node.boolean ? "true" : "false") + "`";
    case StrictJson::Kind::Integer:
      return "integer `" + std::to_string(node.integer) + "`";
    case StrictJson::Kind::Unsigned:
      return "integer `" + std::to_string(node.unsigned_value) + "`";
    case StrictJson::Kind::Float: {
      // The stream's default of six significant digits applies: 1234567.5 reads as 1.23457e+06 and
      // 2.0 as 2.
      std::ostringstream out;
      out << node.floating;
      return "floating point `" + out.str() + "`";
    }
    case StrictJson::Kind::String:
      // dump adds the quotes and escapes. Its default handler throws on invalid UTF-8; this one
      // puts the replacement character there.
      return "string " + Json(node.text).dump(-1, ' ', false, Json::error_handler_t::replace);
    case StrictJson::Kind::Array:
      return "sequence";
    case StrictJson::Kind::Object:
      return "map";
  }
  return "value";
}

std::string node_type_error(const StrictJson& found, std::string_view wanted) {
  return "invalid type: " + describe_node(found) + ", expected " + std::string(wanted);
}

}  // namespace pm
