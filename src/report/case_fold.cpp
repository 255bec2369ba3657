/*
 * Turns text into the form in which it is compared and records which characters changed. fold_text
 * walks the text in alternating stretches of ASCII and non-ASCII bytes: the first are mapped byte
 * for byte, the second go to fold_case_run. That function reports places relative to its own run,
 * so append_moved shifts them to the whole text. The fold by tables works on one character at a
 * time and reports changes in the same shape.
 */
#include "report/case_fold.hpp"

#include "util/ascii.hpp"
#include "util/unicode_text.hpp"

namespace pm {

namespace {

void append_decomposed(std::string& out, char32_t c) {
  char32_t parts[4];
  const std::size_t n = canonical_decomposition(c, parts);
  if (n == 0) {
    append_utf8(out, c);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) append_utf8(out, parts[i]);
}

}  // namespace

std::string fold_case_run_by_tables(std::string_view run, std::vector<FoldChange>* changes) {
  std::string out;
  out.reserve(run.size());
  for (std::size_t at = 0; at < run.size();) {
    std::size_t length = well_formed_length_at(run, at);
    const std::string_view character = run.substr(at, length == 0 ? 1 : length);
    const std::size_t folded_at = out.size();
    if (length == 0) {
      out.append(character);  // an ill-formed byte stays as it is
      at += 1;
      continue;
    }
    std::string decomposed;
    append_decomposed(decomposed, decode_utf8_at(character, 0).value);
    const std::string lowered = unicode_lowercase(decomposed);
    for (std::size_t i = 0; i < lowered.size();) {
      const CodePoint cp = decode_utf8_at(lowered, i);
      // The lower-case form is decomposed again, so that a mapping that yields a composed letter
      // still ends as letter and accent.
      append_decomposed(out, cp.value);
      i += cp.length;
    }
    // Lengths and places are in bytes. A two-byte É at 0 becomes e and a combining acute, three
    // bytes, and is listed as {0, 3, 0, 2}.
    if (changes != nullptr && std::string_view(out).substr(folded_at) != character) {
      changes->push_back({folded_at, out.size() - folded_at, at, length});
    }
    at += length;
  }
  return out;
}

void append_moved(std::vector<FoldChange>& to, const std::vector<FoldChange>& piece,
                  std::size_t folded_at, std::size_t text_at) {
  for (const FoldChange& c : piece) {
    to.push_back({folded_at + c.folded_at, c.folded_length, text_at + c.text_at, c.text_length});
  }
}

std::optional<std::string> fold_text(std::string_view text, std::vector<FoldChange>* changes) {
  std::string folded;
  folded.reserve(text.size());
  std::vector<FoldChange> run_changes;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
    // A slash names on Windows what a backslash does: the two compare alike.
    for (std::size_t i = at; i < end; ++i) {
      folded.push_back(text[i] == '/' ? '\\' : ascii_lower(text[i]));
    }
    at = end;
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
    if (end == at) continue;
    // ASCII characters are all starters, so a run beyond ASCII decomposes and reorders its
    // accents the same by itself as within the text.
    run_changes.clear();
    const auto piece = fold_case_run(text.substr(at, end - at), changes ? &run_changes : nullptr);
    if (!piece) return std::nullopt;
    // This must come before the append: folded.size() is still the place where the piece will
    // start.
    if (changes != nullptr) append_moved(*changes, run_changes, folded.size(), at);
    folded.append(*piece);
    at = end;
  }
  return folded;
}

}  // namespace pm
