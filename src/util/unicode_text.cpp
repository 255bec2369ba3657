#include "util/unicode_text.hpp"

namespace pm {

namespace {
unsigned char byte_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The well-formed sequence at `at` (its length, or 0), and the length of the longest start
// of one found there when there is none (at least 1).
struct Sequence {
  std::size_t length;
  std::size_t bad;
};
Sequence sequence_at(std::string_view s, std::size_t at) {
  const unsigned char lead = byte_at(s, at);
  if (lead < 0x80) return {1, 0};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (at + k >= s.size()) return {0, k};
    const unsigned char c = byte_at(s, at + k);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return {0, k};
  }
  return {length, 0};
}

}  // namespace

std::size_t well_formed_length_at(std::string_view text, std::size_t pos) {
  return sequence_at(text, pos).length;
}

std::string replace_invalid_utf8(std::string_view bytes, std::size_t max_code_points) {
  std::string out;
  std::size_t characters = 0;
  std::size_t at = 0;
  while (at < bytes.size() && characters < max_code_points) {
    const Sequence sequence = sequence_at(bytes, at);
    if (sequence.length > 0) {
      out.append(bytes.substr(at, sequence.length));
      at += sequence.length;
    } else {
      out.append("\xEF\xBF\xBD");
      at += sequence.bad;
    }
    ++characters;
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const unsigned char b = byte_at(text, i);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    char32_t min;
    char32_t c;
    if ((b & 0xE0) == 0xC0) {
      len = 2, min = 0x80, c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3, min = 0x800, c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4, min = 0x10000, c = b & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char cb = byte_at(text, i + k);
      if (!is_continuation(cb)) return false;
      c = (c << 6) | (cb & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

CodePoint decode_utf8_at(std::string_view text, std::size_t pos) {
  constexpr CodePoint kBadByte{0xFFFD, 1};
  const unsigned char b = byte_at(text, pos);
  if (b < 0x80) return {b, 1};
  std::size_t len;
  if ((b & 0xE0) == 0xC0)
    len = 2;
  else if ((b & 0xF0) == 0xE0)
    len = 3;
  else if ((b & 0xF8) == 0xF0)
    len = 4;
  else
    return kBadByte;
  // A stray or cut-off byte counts as one character of its own, so that callers never step
  // past the end of text that is not UTF-8.
  if (text.size() - pos < len) return kBadByte;
  char32_t c = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const unsigned char cb = byte_at(text, pos + k);
    if (!is_continuation(cb)) return kBadByte;
    c = (c << 6) | (cb & 0x3F);
  }
  return {c, len};
}

bool is_unicode_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto cp = decode_utf8_at(text, begin);
    if (!is_unicode_space(cp.value)) break;
    begin += cp.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the first byte of the last code point.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(byte_at(text, start))) --start;
    if (!is_unicode_space(decode_utf8_at(text, start).value)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!is_continuation(byte_at(text, i))) ++count;
  return count;
}

bool has_control_char(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto cp = decode_utf8_at(text, i);
    if (is_control_char(cp.value)) return true;
    i += cp.length;
  }
  return false;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf16le_to_utf8(std::string_view bytes) {
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) -> char16_t {
    return static_cast<char16_t>(byte_at(bytes, 2 * i) | (byte_at(bytes, 2 * i + 1) << 8));
  };
  std::string out;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char16_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace pm
