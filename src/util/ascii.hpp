#pragma once
// ASCII-only case rules, for names the formats define in ASCII (keys, markers, extensions,
// host names). Never the machine's locale; bytes outside A-Z and a-z stay as they are.
#include <string>
#include <string_view>

namespace pm {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string to_ascii_lower(std::string_view text);
std::string to_ascii_upper(std::string_view text);

// Equal when equal after ascii_lower of every byte.
bool iequals_ascii(std::string_view a, std::string_view b);
bool istarts_with_ascii(std::string_view text, std::string_view prefix);
bool iends_with_ascii(std::string_view text, std::string_view suffix);
// Position of the first match ignoring ASCII case, or npos.
std::size_t ifind_ascii(std::string_view text, std::string_view needle, std::size_t from = 0);

}  // namespace pm
