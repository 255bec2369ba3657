#pragma once
// Small UTF-8 helpers for the text formats the launcher reads: settings lines, script blocks,
// registry values and profile names.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pm {

// Whether every byte is below 0x80.
bool is_ascii(std::string_view text);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool is_valid_utf8(std::string_view text);
// The same answer for texts that several readers check in turn (a file's content that each of
// them reads): the last few valid texts are remembered on this thread, and one of them given
// again is recognised by comparing bytes instead of decoding them.
bool is_valid_utf8_remembered(std::string_view text);

// The code point that starts at `pos`, and its length in bytes; a byte that starts no
// well-formed sequence gives U+FFFD of length 1.
struct CodePoint {
  char32_t value;
  std::size_t length;
};
CodePoint decode_utf8_at(std::string_view text, std::size_t pos);

// The length of the well-formed sequence that starts at `pos` (no overlong form, no
// surrogate, nothing above U+10FFFF); 0 when none does.
std::size_t well_formed_length_at(std::string_view text, std::size_t pos);

// The bytes as UTF-8 text: each ill-formed part becomes one U+FFFD, a part being the longest
// start of a well-formed sequence found there, or else one byte (the practice Unicode
// recommends). At most `max_code_points` code points are kept.
std::string replace_invalid_utf8(std::string_view bytes,
                                 std::size_t max_code_points = std::string_view::npos);

// White space as Unicode defines it (the White_Space property).
bool is_unicode_space(char32_t c);

// The text without leading and trailing Unicode white space.
std::string_view trim_unicode(std::string_view text);
// The text without trailing Unicode white space.
std::string_view trim_unicode_end(std::string_view text);

// Number of Unicode scalar values of valid UTF-8 text.
std::size_t count_code_points(std::string_view text);

// A control character: U+0000 to U+001F or U+007F to U+009F.
inline bool is_control_char(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
bool has_control_char(std::string_view text);

void append_utf8(std::string& out, char32_t c);

// The bytes as UTF-8 text: every ill-formed sequence (each maximal subpart of one, as Unicode
// recommends) becomes one U+FFFD, so output of other programs can always be shown and sent.
std::string lossy_utf8(std::string_view bytes);

// The text with Unicode's lower-case mapping applied, the full mapping where one character
// becomes two (U+0130). Characters outside the cased scripts stay as they are.
std::string unicode_lowercase(std::string_view text);

// The same as lossy_utf8, under the name the text readers of the start and the run logs use.
std::string to_valid_utf8(std::string_view text);

// UTF-16 little-endian bytes (an odd last byte is ignored) decoded to UTF-8; an unpaired
// surrogate becomes U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes);

// The character that Windows-1252 (the ANSI code page of Western Windows) gives a byte;
// U+FFFD for the five bytes it leaves undefined.
char32_t windows1252_character(unsigned char byte);

// The bytes as UTF-8 text, every byte that starts no well-formed sequence read as its
// Windows-1252 character: programs that write in the ANSI code page put one byte for each
// accented letter ("Ort\xFAzar"), and their text may stand among UTF-8, in the same line too.
std::string utf8_or_windows1252(std::string_view bytes);

}  // namespace pm
