/*
 * Works byte by byte through ascii_lower and ascii_upper; the prefix, suffix and search tests cut
 * a slice of the text and leave the comparison to iequals_ascii.
 */
#include "util/ascii.hpp"

namespace pm {

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string to_ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

bool istarts_with_ascii(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

bool iends_with_ascii(std::string_view text, std::string_view suffix) {
  // The size test comes first: without it the subtraction below would wrap for a suffix longer
  // than the text.
  return text.size() >= suffix.size() &&
         iequals_ascii(text.substr(text.size() - suffix.size()), suffix);
}

std::size_t ifind_ascii(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  // The last start tried is text.size() - needle.size(): 2 for a one-byte needle in "abc". An
  // empty needle matches at `from` while that is within the text.
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i)
    if (iequals_ascii(text.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

}  // namespace pm
