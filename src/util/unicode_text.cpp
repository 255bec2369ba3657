/*
 * Checks, repairs, trims, measures and converts text byte by byte, with UTF-8 as the form that the
 * conversions write. Two kinds of reading underlie it: sequence scanners that accept only
 * well-formed UTF-8 and say how much of a broken start belongs together, and a decoder that gives
 * a value and a length for one position. The functions that walk a text advance by the length
 * these return, which is at least 1, so the loops end on broken input too. Only the memory of
 * recently validated texts is shared between calls, and a mutex guards it.
 */
#include "util/unicode_text.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "util/ascii.hpp"

namespace pm {

namespace {
// Plain char may be signed, so without the cast a byte such as 0xC3 could come out negative and
// fail the comparisons with 0x80 and above.
unsigned char byte_at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The well-formed sequence at `at` (its length, or 0), and the length of the longest start
// of one found there when there is none (at least 1).
struct Sequence {
  // Exactly one of the two numbers is non-zero, so a caller that adds the one that applies moves
  // forward.
  std::size_t length;
  std::size_t bad;
};
// `at` must lie inside the text, since the lead byte is read unchecked. Value faults are caught
// without decoding: narrowing the range of the second byte is enough to exclude overlong forms,
// surrogates and values above U+10FFFF.
Sequence sequence_at(std::string_view s, std::size_t at) {
  const unsigned char lead = byte_at(s, at);
  if (lead < 0x80) return {1, 0};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the byte after the lead
  // 0xC0 and 0xC1 are left out because they could only spell values below 0x80, which have a
  // one-byte form.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 9F BF would decode to U+07FF, which fits in two bytes, so the second byte starts at 0xA0.
    if (lead == 0xE0) low = 0xA0;
    // ED A0 80 would decode to U+D800, the first surrogate, so the second byte ends at 0x9F.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 8F BF BF would decode to U+FFFF, which fits in three bytes.
    if (lead == 0xF0) low = 0x90;
    // F4 90 80 80 would decode to 0x110000, one past the last code point.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 1};
  }
  for (std::size_t k = 1; k < length; ++k) {
    // A text that ends in the middle of a sequence reports the bytes it has: E2 82 at the end
    // gives a bad length of 2, hence one replacement and not two.
    if (at + k >= s.size()) return {0, k};
    const unsigned char c = byte_at(s, at + k);
    // The byte that does not fit is not counted, so it is looked at again as a possible lead: in
    // E2 41 only E2 is bad and the letter A survives.
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return {0, k};
  }
  return {length, 0};
}

}  // namespace

std::size_t well_formed_length_at(std::string_view text, std::size_t pos) {
  return sequence_at(text, pos).length;
}

// The limit is tested between characters, so a cut never splits a sequence, and a limit of 0 gives
// an empty text.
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
    // A replaced part counts towards the limit just as a real character does.
    ++characters;
  }
  return out;
}

bool is_ascii(std::string_view text) {
  // Eight bytes at a time: output of other programs is mostly ASCII and can be long.
  std::size_t i = 0;
  // Collects the bits of all bytes by OR; a top bit set anywhere stays set until the single test
  // at the end.
  std::uint64_t high = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    // Copying avoids an unaligned read through a cast pointer. Byte order does not matter, as the
    // mask tests the top bit of all eight bytes.
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  // The last bytes, at most seven, go into the lowest byte of the word, which the same mask
  // covers.
  for (; i < text.size(); ++i) high |= byte_at(text, i);
  return (high & 0x8080808080808080ull) == 0;
}

bool is_valid_utf8_remembered(std::string_view text) {
  // Small texts cost less to check than to look up.
  constexpr std::size_t kWorthRemembering = 256;
  constexpr std::size_t kRemembered = 4;
  // Shared by all threads and never destroyed, not a thread_local (see util/remembered.hpp).
  struct Known {
    std::mutex mutex;
    std::array<std::string, kRemembered> valid;
    std::size_t next = 0;
  };
  static Known& known = *new Known;
  if (text.size() < kWorthRemembering) return is_valid_utf8(text);
  {
    // The lock is held for the comparison only and let go before the text is decoded, so a long
    // check does not hold up other threads. Two threads may therefore check the same text at once
    // and both store it, which costs a slot but gives no wrong answer.
    std::lock_guard lock(known.mutex);
    // Slots not yet filled are empty strings and cannot match, because a text that gets here has
    // at least 256 bytes.
    for (const std::string& k : known.valid) {
      if (k.size() == text.size() && k == text) return true;
    }
  }
  if (!is_valid_utf8(text)) return false;
  std::lock_guard lock(known.mutex);
  // Only texts that passed the check are stored, so a match alone proves validity. The slot keeps
  // its own copy, since the caller's view may not outlive the call.
  known.valid[known.next].assign(text);
  // The slots are filled in turn, 0, 1, 2, 3 and then 0 again, so the text stored longest ago is
  // replaced, even if it was matched recently.
  known.next = (known.next + 1) % kRemembered;
  return true;
}

// Decodes each sequence first and judges the value afterwards, unlike the scanners, which judge by
// the range of the second byte. An empty text is valid.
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
    // The smallest value that needs this many bytes; anything below it is an overlong form.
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
    // Written as a subtraction, which cannot wrap because i is below n here; it also keeps the
    // reads below inside the text.
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char cb = byte_at(text, i + k);
      if (!is_continuation(cb)) return false;
      c = (c << 6) | (cb & 0x3F);
    }
    // C0 AF, for example, decodes to 0x2F, below the minimum of 0x80 for two bytes, and is
    // refused.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// `pos` must be inside the text. The length returned is at least 1, which the loops that step by
// it depend on.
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
  // The lead byte gives its payload bits and each further byte adds six: E2 82 AC goes from 0x2 to
  // 0x82 to 0x20AC.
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
      // U+2000 to U+200A are the spaces of fixed widths; U+200B, the zero width space, lies just
      // outside and is not trimmed.
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {
// The ASCII white space characters; a byte from 0x80 up needs the full test.
bool is_ascii_space(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }
}  // namespace

// The result is a view into the same bytes, so it is valid only as long as they are.
std::string_view trim_unicode(std::string_view text) {
  // Most text has ASCII at both ends, which needs no decoding.
  if (!text.empty() && byte_at(text, 0) < 0x80 && !is_ascii_space(byte_at(text, 0)) &&
      byte_at(text, text.size() - 1) < 0x80 && !is_ascii_space(byte_at(text, text.size() - 1))) {
    return text;
  }
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto cp = decode_utf8_at(text, begin);
    if (!is_unicode_space(cp.value)) break;
    begin += cp.length;
  }
  std::size_t end = text.size();
  // Stopping at `begin` matters for a text of nothing but white space: the first loop has consumed
  // it all, and the result is an empty view.
  while (end > begin) {
    // Step back to the first byte of the last code point.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(byte_at(text, start))) --start;
    if (!is_unicode_space(decode_utf8_at(text, start).value)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Works like the second half of trim_unicode, but may go back to the start of the text, as leading
// white space is not set aside first.
std::string_view trim_unicode_end(std::string_view text) {
  if (!text.empty() && byte_at(text, text.size() - 1) < 0x80 &&
      !is_ascii_space(byte_at(text, text.size() - 1))) {
    return text;
  }
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && is_continuation(byte_at(text, start))) --start;
    if (!is_unicode_space(decode_utf8_at(text, start).value)) break;
    end = start;
  }
  return text.substr(0, end);
}

// Counts the bytes that are not continuation bytes, one for each character: C3 A9 counts once.
// Nothing is decoded, so the number is exact only for valid text.
std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!is_continuation(byte_at(text, i))) ++count;
  return count;
}

bool has_control_char(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // Bytes cannot be tested one by one, because 0x80 to 0x9F also occur inside other characters:
    // C2 85 is the control character U+0085, while C3 85 is a letter.
    auto cp = decode_utf8_at(text, i);
    if (is_control_char(cp.value)) return true;
    i += cp.length;
  }
  return false;
}

// The value is not checked: it must be at most U+10FFFF, and a surrogate would be written as three
// bytes that are not valid UTF-8. That is why utf16le_to_utf8 replaces unpaired surrogates before
// calling.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC gives 0xE0 | 0x2, 0x80 | 0x02 and 0x80 | 0x2C, that is E2 82 AC.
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
    // The low byte comes first: AC 20 is the unit 0x20AC.
    return static_cast<char16_t>(byte_at(bytes, 2 * i) | (byte_at(bytes, 2 * i + 1) << 8));
  };
  std::string out;
  // Enough for ASCII, one byte for each unit; other text makes the string grow.
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    const char16_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char16_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits of the value above 0x10000: D83D DE00 gives 0x10000 + 0xF400
        // + 0x200 = U+1F600.
        append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // Reached by a low half on its own, or a high half with no low half after it. Only this unit
    // is replaced; the next one is read on its own, so a normal character after a lone half is
    // kept.
    if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, 0xFFFD);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::string to_valid_utf8(std::string_view text) { return lossy_utf8(text); }

char32_t windows1252_character(unsigned char byte) {
  // The bytes 0x80 to 0x9F; from 0xA0 on the code page is Latin-1.
  static constexpr char16_t kC1[32] = {
      0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  // The table starts at 0x80, so byte 0x80 takes entry 0, U+20AC. Other bytes equal their code
  // point, as 0xFA does with U+00FA.
  if (byte >= 0x80 && byte < 0xA0) return kC1[byte - 0x80];
  return byte;
}

std::string utf8_or_windows1252(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (std::size_t at = 0; at < bytes.size();) {
    // Well-formed sequences go first, so C3 A9 stays one character instead of turning into two
    // Windows-1252 ones.
    if (const std::size_t length = well_formed_length_at(bytes, at); length > 0) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      // Takes one byte even where several form the start of a sequence: in E2 82 41, E2 and 82
      // become U+00E2 and U+201A, and the A follows unchanged.
      append_utf8(out, windows1252_character(byte_at(bytes, at++)));
    }
  }
  return out;
}

}  // namespace pm

namespace pm {
namespace {

// The length of the well-formed sequence that starts at `pos`, or of its maximal ill-formed
// subpart (at least 1) when `valid` comes back false.
std::size_t utf8_sequence_at(std::string_view text, std::size_t pos, bool& valid) {
  // `pos` must be inside the text. `valid` starts out false, so the early returns below report a
  // broken part without setting it.
  const unsigned char lead = byte_at(text, pos);
  valid = false;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead < 0x80) {
    valid = true;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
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
    return 1;
  }
  std::size_t taken = 1;
  for (; taken < length; ++taken) {
    if (pos + taken >= text.size()) return taken;
    const unsigned char b = byte_at(text, pos + taken);
    if (b < low || b > high) return taken;
    // Only the second byte has a narrowed range; those after it may be any continuation byte.
    low = 0x80, high = 0xBF;
  }
  valid = true;
  return length;
}

// One range of the lower-case mapping: every character from `first` to `last` (with `step`
// 2, only those of the same parity as `first`) maps to itself plus `delta`.
struct LowerRange {
  char32_t first, last;
  // Signed, as some lower-case forms lie before their capital: U+0178 with -121 gives U+00FF.
  std::int32_t delta;
  // Step 2 serves blocks where capitals and small letters alternate: from U+0100 on, U+0100 maps
  // to U+0101, and U+0101, of the other parity, stays.
  std::uint8_t step;
};

// Unicode's simple lower-case mapping of the cased scripts, by range.
constexpr LowerRange kLowerRanges[] = {
    {0x0041, 0x005A, 32, 1},     {0x00C0, 0x00D6, 32, 1},     {0x00D8, 0x00DE, 32, 1},
    {0x0100, 0x012E, 1, 2},      {0x0132, 0x0136, 1, 2},      {0x0139, 0x0147, 1, 2},
    {0x014A, 0x0176, 1, 2},      {0x0178, 0x0178, -121, 1},   {0x0179, 0x017D, 1, 2},
    {0x0181, 0x0181, 210, 1},    {0x0182, 0x0184, 1, 2},      {0x0186, 0x0186, 206, 1},
    {0x0187, 0x0187, 1, 1},      {0x0189, 0x018A, 205, 1},    {0x018B, 0x018B, 1, 1},
    {0x018E, 0x018E, 79, 1},     {0x018F, 0x018F, 202, 1},    {0x0190, 0x0190, 203, 1},
    {0x0191, 0x0191, 1, 1},      {0x0193, 0x0193, 205, 1},    {0x0194, 0x0194, 207, 1},
    {0x0196, 0x0196, 211, 1},    {0x0197, 0x0197, 209, 1},    {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 211, 1},    {0x019D, 0x019D, 213, 1},    {0x019F, 0x019F, 214, 1},
    {0x01A0, 0x01A4, 1, 2},      {0x01A6, 0x01A6, 218, 1},    {0x01A7, 0x01A7, 1, 1},
    {0x01A9, 0x01A9, 218, 1},    {0x01AC, 0x01AC, 1, 1},      {0x01AE, 0x01AE, 218, 1},
    {0x01AF, 0x01AF, 1, 1},      {0x01B1, 0x01B2, 217, 1},    {0x01B3, 0x01B5, 1, 2},
    {0x01B7, 0x01B7, 219, 1},    {0x01B8, 0x01B8, 1, 1},      {0x01BC, 0x01BC, 1, 1},
    {0x01C4, 0x01C4, 2, 1},      {0x01C5, 0x01C5, 1, 1},      {0x01C7, 0x01C7, 2, 1},
    {0x01C8, 0x01C8, 1, 1},      {0x01CA, 0x01CA, 2, 1},      {0x01CB, 0x01DB, 1, 2},
    {0x01DE, 0x01EE, 1, 2},      {0x01F1, 0x01F1, 2, 1},      {0x01F2, 0x01F4, 1, 2},
    {0x01F6, 0x01F6, -97, 1},    {0x01F7, 0x01F7, -56, 1},    {0x01F8, 0x021E, 1, 2},
    {0x0220, 0x0220, -130, 1},   {0x0222, 0x0232, 1, 2},      {0x023A, 0x023A, 10795, 1},
    {0x023B, 0x023B, 1, 1},      {0x023D, 0x023D, -163, 1},   {0x023E, 0x023E, 10792, 1},
    {0x0241, 0x0241, 1, 1},      {0x0243, 0x0243, -195, 1},   {0x0244, 0x0244, 69, 1},
    {0x0245, 0x0245, 71, 1},     {0x0246, 0x024E, 1, 2},      {0x0370, 0x0372, 1, 2},
    {0x0376, 0x0376, 1, 1},      {0x037F, 0x037F, 116, 1},    {0x0386, 0x0386, 38, 1},
    {0x0388, 0x038A, 37, 1},     {0x038C, 0x038C, 64, 1},     {0x038E, 0x038F, 63, 1},
    {0x0391, 0x03A1, 32, 1},     {0x03A3, 0x03AB, 32, 1},     {0x03CF, 0x03CF, 8, 1},
    {0x03D8, 0x03EE, 1, 2},      {0x03F4, 0x03F4, -60, 1},    {0x03F7, 0x03F7, 1, 1},
    {0x03F9, 0x03F9, -7, 1},     {0x03FA, 0x03FA, 1, 1},      {0x03FD, 0x03FF, -130, 1},
    {0x0400, 0x040F, 80, 1},     {0x0410, 0x042F, 32, 1},     {0x0460, 0x0480, 1, 2},
    {0x048A, 0x04BE, 1, 2},      {0x04C0, 0x04C0, 15, 1},     {0x04C1, 0x04CD, 1, 2},
    {0x04D0, 0x052E, 1, 2},      {0x0531, 0x0556, 48, 1},     {0x10A0, 0x10C5, 7264, 1},
    {0x10C7, 0x10C7, 7264, 1},   {0x10CD, 0x10CD, 7264, 1},   {0x13A0, 0x13EF, 38864, 1},
    {0x13F0, 0x13F5, 8, 1},      {0x1C90, 0x1CBA, -3008, 1},  {0x1CBD, 0x1CBF, -3008, 1},
    {0x1E00, 0x1E94, 1, 2},      {0x1E9E, 0x1E9E, -7615, 1},  {0x1EA0, 0x1EFE, 1, 2},
    {0x1F08, 0x1F0F, -8, 1},     {0x1F18, 0x1F1D, -8, 1},     {0x1F28, 0x1F2F, -8, 1},
    {0x1F38, 0x1F3F, -8, 1},     {0x1F48, 0x1F4D, -8, 1},     {0x1F59, 0x1F5F, -8, 2},
    {0x1F68, 0x1F6F, -8, 1},     {0x1F88, 0x1F8F, -8, 1},     {0x1F98, 0x1F9F, -8, 1},
    {0x1FA8, 0x1FAF, -8, 1},     {0x1FB8, 0x1FB9, -8, 1},     {0x1FBA, 0x1FBB, -74, 1},
    {0x1FBC, 0x1FBC, -9, 1},     {0x1FC8, 0x1FCB, -86, 1},    {0x1FCC, 0x1FCC, -9, 1},
    {0x1FD8, 0x1FD9, -8, 1},     {0x1FDA, 0x1FDB, -100, 1},   {0x1FE8, 0x1FE9, -8, 1},
    {0x1FEA, 0x1FEB, -112, 1},   {0x1FEC, 0x1FEC, -7, 1},     {0x1FF8, 0x1FF9, -128, 1},
    {0x1FFA, 0x1FFB, -126, 1},   {0x1FFC, 0x1FFC, -9, 1},     {0x2126, 0x2126, -7517, 1},
    {0x212A, 0x212A, -8383, 1},  {0x212B, 0x212B, -8262, 1},  {0x2132, 0x2132, 28, 1},
    {0x2160, 0x216F, 16, 1},     {0x2183, 0x2183, 1, 1},      {0x24B6, 0x24CF, 26, 1},
    {0x2C00, 0x2C2F, 48, 1},     {0x2C60, 0x2C60, 1, 1},      {0x2C62, 0x2C62, -10743, 1},
    {0x2C63, 0x2C63, -3814, 1},  {0x2C64, 0x2C64, -10727, 1}, {0x2C67, 0x2C6B, 1, 2},
    {0x2C6D, 0x2C6D, -10780, 1}, {0x2C6E, 0x2C6E, -10749, 1}, {0x2C6F, 0x2C6F, -10783, 1},
    {0x2C70, 0x2C70, -10782, 1}, {0x2C72, 0x2C72, 1, 1},      {0x2C75, 0x2C75, 1, 1},
    {0x2C7E, 0x2C7F, -10815, 1}, {0x2C80, 0x2CE2, 1, 2},      {0x2CEB, 0x2CED, 1, 2},
    {0x2CF2, 0x2CF2, 1, 1},      {0xA640, 0xA66C, 1, 2},      {0xA680, 0xA69A, 1, 2},
    {0xA722, 0xA72E, 1, 2},      {0xA732, 0xA76E, 1, 2},      {0xA779, 0xA77B, 1, 2},
    {0xA77D, 0xA77D, -35332, 1}, {0xA77E, 0xA786, 1, 2},      {0xA78B, 0xA78B, 1, 1},
    {0xA78D, 0xA78D, -42280, 1}, {0xA790, 0xA792, 1, 2},      {0xA796, 0xA7A8, 1, 2},
    {0xFF21, 0xFF3A, 32, 1},     {0x10400, 0x10427, 40, 1},   {0x104B0, 0x104D3, 40, 1},
    {0x10C80, 0x10CB2, 64, 1},   {0x118A0, 0x118BF, 32, 1},   {0x1E900, 0x1E921, 34, 1},
};

// Relies on the table being in ascending order without overlaps: the search stops at the first
// range that begins above the character. A new range must go in its sorted place, or it may never
// be reached.
char32_t simple_lower(char32_t c) {
  for (const LowerRange& range : kLowerRanges) {
    if (c < range.first) break;
    if (c <= range.last && (range.step == 1 || (c - range.first) % 2 == 0)) {
      return static_cast<char32_t>(static_cast<std::int32_t>(c) + range.delta);
    }
  }
  return c;
}

}  // namespace

std::string lossy_utf8(std::string_view bytes) {
  if (is_ascii(bytes)) return std::string(bytes);
  // Needs no bounds test, because is_ascii has just shown that some byte is 0x80 or above. The
  // ASCII part before it is copied in one go.
  std::size_t i = 0;
  while (byte_at(bytes, i) < 0x80) ++i;
  std::string out(bytes.substr(0, i));
  // Leaves room for a few replacements, which take three bytes where the broken part may have had
  // only one; more of them make the string grow.
  out.reserve(bytes.size() + 8);
  while (i < bytes.size()) {
    bool valid = false;
    const std::size_t length = utf8_sequence_at(bytes, i, valid);
    if (valid) {
      out.append(bytes.substr(i, length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    i += length;
  }
  return out;
}

std::string unicode_lowercase(std::string_view text) {
  std::string out;
  // Only a first estimate, as a lower-case form can be longer: U+023A takes two bytes and its
  // mapping U+2C65 takes three.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint cp = decode_utf8_at(text, i);
    if (cp.value < 0x80) {
      out.push_back(ascii_lower(text[i]));
    } else if (cp.value == 0x0130) {
      // Handled here because simple_lower returns a single character; its table has no range for
      // U+0130 and would leave it unchanged.
      out.append("i\xCC\x87");  // LATIN CAPITAL LETTER I WITH DOT ABOVE: i + COMBINING DOT
    } else {
      // The mapping ignores the neighbouring letters, so U+03A3 becomes U+03C3 at the end of a
      // word too. A byte that could not be decoded arrives as U+FFFD and is written as that.
      append_utf8(out, simple_lower(cp.value));
    }
    i += cp.length;
  }
  return out;
}

}  // namespace pm
