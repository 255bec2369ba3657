/*
 * Describes JSON values for error messages, writes them as compact text and repairs surrogate
 * escapes in raw JSON text. Writing tries CompactWriter first, which recurses through arrays and
 * objects and gives up with false on a value it does not take; to_compact_json then has the
 * library write the whole value again and turns its exception into an error. The repair works on
 * the text before any parsing, copying it in one pass and using json_escape_unit_at to read each
 * escape.
 */
#include "util/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "util/unicode_text.hpp"

namespace pm {

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: {
      // A stream's default precision is six significant digits, so 0.1234567 reads `0.123457` and
      // 2.0 reads `2`.
      std::ostringstream out;
      out << value.get<double>();
      return "floating point `" + out.str() + "`";
    }
    case Json::value_t::string:
      // Dumping the text as a JSON string of its own adds the quotes and escapes those inside it.
      return "string " + Json(value.get<std::string>()).dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "value";
}

std::string json_type_error(const Json& found, std::string_view wanted) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(wanted);
}

Json object_with_room(std::size_t size) {
  Json object = Json::object();
  // The ordered object is a vector of pairs underneath, which is why it has a reserve.
  object.get_ref<Json::object_t&>().reserve(size);
  return object;
}

Json array_with_room(std::size_t size) {
  Json array = Json::array();
  array.get_ref<Json::array_t&>().reserve(size);
  return array;
}

namespace {

// The library's compact form written straight into one string: the library's own writer goes
// through a character sink a call at a time, and every answer of a command is written so. It
// writes what the library writes; a value it does not take (bytes, a string that is not
// UTF-8) is left to the library, so that the text and the error stay the
// library's own.
class CompactWriter {
 public:
  explicit CompactWriter(std::string& out) : out_(out) {}

  // False can come after part of the value was appended, so the caller must then discard the
  // output. Each nested call hands false straight up.
  bool write(const Json& value) {
    switch (value.type()) {
      case Json::value_t::null:
        out_ += "null";
        return true;
      case Json::value_t::boolean:
        out_ += value.get<bool>() ? "true" : "false";
        return true;
      case Json::value_t::number_integer:
        return number(value.get<std::int64_t>());
      case Json::value_t::number_unsigned:
        return number(value.get<std::uint64_t>());
      case Json::value_t::string:
        return text(value.get_ref<const std::string&>());
      case Json::value_t::array: {
        out_ += '[';
        bool first = true;
        for (const Json& item : value.get_ref<const Json::array_t&>()) {
          if (!first) out_ += ',';
          first = false;
          if (!write(item)) return false;
        }
        out_ += ']';
        return true;
      }
      case Json::value_t::object: {
        out_ += '{';
        bool first = true;
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
          if (!first) out_ += ',';
          first = false;
          if (!text(key)) return false;
          out_ += ':';
          if (!write(member)) return false;
        }
        out_ += '}';
        return true;
      }
      case Json::value_t::number_float:
        // The library writes NaN and the infinities as null, and this keeps that.
        out_ += value.dump();  // the library's shortest round-trip form
        return true;
      case Json::value_t::binary:
      case Json::value_t::discarded:
        break;
    }
    return false;
  }

 private:
  template <class Number>
  bool number(Number n) {
    // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20
    // characters, so to_chars cannot run out of room here.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out_.append(digits, end);
    return true;
  }

  bool text(std::string_view s) {
    // Checked for the whole string up front, since the loop below copies bytes from 0x80 up
    // without looking at them.
    if (!is_valid_utf8(s)) return false;
    out_ += '"';
    std::size_t plain = 0;  // start of the bytes not written yet
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      // Flushes the run before the byte that needs an escape. For a"b the quote at 1 writes a,
      // moves `plain` to 2 and adds the escape; b follows after the loop.
      out_.append(s.substr(plain, i - plain));
      plain = i + 1;
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\t':
          out_ += "\\t";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\r':
          out_ += "\\r";
          break;
        default: {
          constexpr char kHex[] = "0123456789abcdef";
          const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out_.append(escaped, sizeof escaped);
        }
      }
    }
    out_.append(s.substr(plain));
    out_ += '"';
    return true;
  }

  std::string& out_;
};

}  // namespace

std::expected<std::string, std::string> to_compact_json(const Json& value) {
  std::string text;
  text.reserve(1024);
  // On false the partial `text` is left behind and the value is written from the start below.
  if (CompactWriter(text).write(value)) return text;
  try {
    return value.dump();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::optional<unsigned> json_escape_unit_at(std::string_view text, std::size_t at) {
  // The length is tested before any character is read, so a cut-off escape at the end of the text
  // gives nothing.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    // Four digits shift in from the left: 0041 goes 0, 0, 4, 4 * 16 + 1 = 65.
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

std::optional<std::string> replace_unpaired_surrogate_escapes(std::string_view text,
                                                              std::string_view stand_in) {
  const auto unit_at = [&](std::size_t at) { return json_escape_unit_at(text, at); };
  std::string out;
  bool replaced = false;
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Outside a string everything is copied as it is, and a quote there opens one. Inside, only a
    // backslash or a quote needs the steps below.
    if (!in_string || (c != '\\' && c != '"')) {
      in_string = in_string || c == '"';
      out += c;
      ++i;
      continue;
    }
    // This quote really ends the string, as an escaped one is consumed together with its backslash
    // further down.
    if (c == '"') {
      in_string = false;
      out += c;
      ++i;
      continue;
    }
    const auto unit = unit_at(i);
    if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
      // Any other escape is copied whole, so that an escaped backslash is not read again.
      const std::size_t length = std::min<std::size_t>(unit ? 6 : 2, text.size() - i);
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    // Only a high surrogate (D800 to DBFF) can open a pair, so a low one met here is unpaired
    // whatever follows it.
    const auto low = *unit <= 0xDBFF ? unit_at(i + 6) : std::nullopt;
    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
      out.append(text.substr(i, 12));
      i += 12;
      continue;
    }
    out.append(stand_in);
    replaced = true;
    i += 6;
  }
  if (!replaced) return std::nullopt;
  return out;
}

}  // namespace pm
