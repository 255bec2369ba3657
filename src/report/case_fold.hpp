#pragma once
// The form in which the redaction compares texts: canonically decomposed and case-folded, so
// that a personal value is found in any letter case and whether its accented letters are
// written as one character or as a letter and a combining accent, and with a slash read as a
// backslash, so that a path is found whichever separators it is written with. Each function
// gives the changed characters too, with where they stand, so that a match can be put back on
// the text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

// One character (or a few together) whose compared form differs from it: where it stands in
// the run and in the folded run, and how long it is in each.
struct FoldChange {
  std::size_t folded_at;
  std::size_t folded_length;
  std::size_t text_at;
  std::size_t text_length;
};

// Appends the changes of a piece folded by itself, moved to where the piece stands in the text
// (`text_at`) and where its form stands in the folded text (`folded_at`).
void append_moved(std::vector<FoldChange>& to, const std::vector<FoldChange>& piece,
                  std::size_t folded_at, std::size_t text_at);

// The longest run of combining marks that the fold puts in canonical order as one: Unicode's
// stream-safe text format breaks a longer run there, as if a grapheme joiner stood between.
// No text of a real language comes near it, and it keeps the work for one run bounded, so that
// a crafted run of marks costs about what plain text of its size does.
inline constexpr std::size_t kMaxNonStarters = 30;

// Reads a text character by character and tells where the fold cuts it: before a character
// whose decomposition begins with a starter (nothing moves across it), and in a run of
// combining marks before the mark that would make the run longer than kMaxNonStarters (the
// stream-safe break: the marks on either side are reordered apart). The pieces between cuts
// fold apart to the form of the whole text. The build without ICU, whose fold puts no marks in
// order, may cut before every character.
class FoldCuts {
 public:
  enum class Cut { None, Boundary, Break };
  // Where the text stands before `c`, which is then counted.
  Cut before(char32_t c);

 private:
  std::size_t non_starters_ = 0;  // the combining marks since the last starter
};

// A run of characters beyond ASCII in that form, by the build's Unicode library: decomposed,
// case-folded and decomposed again (Unicode's canonical caseless form), marks reordered only
// within the stretches between stream-safe breaks. The changes are appended when asked for.
// Nothing when the run cannot be folded.
std::optional<std::string> fold_case_run(std::string_view run, std::vector<FoldChange>* changes);

// The same by this program's own tables, for the build without ICU: character by character,
// the canonical decomposition of the Basic Multilingual Plane, Unicode's lower-case mapping
// and the decomposition again. It gives what fold_case_run gives for the Latin, Greek and
// Cyrillic letters with their accents; it differs where full folding maps a letter to another
// (sharp s and "ss", final sigma), where accents of one letter stand in another order than
// Unicode's, and for the few characters beyond that plane that decompose. An ill-formed byte
// stays as it is.
std::string fold_case_run_by_tables(std::string_view run, std::vector<FoldChange>* changes);

// A whole text in that form: ASCII letters lowered and slashes made backslashes byte for byte
// (so neither is listed as a change), and every run of other characters through fold_case_run.
// Changes are relative to the text.
std::optional<std::string> fold_text(std::string_view text, std::vector<FoldChange>* changes);

// The full canonical decomposition of a character of the Basic Multilingual Plane into
// `parts`; 0 when it has none.
std::size_t canonical_decomposition(char32_t character, char32_t (&parts)[4]);

// Whether the character is a combining mark that canonical ordering moves (its combining class
// is not 0): by the build's Unicode library, and by this program's table of the Basic
// Multilingual Plane.
bool is_non_starter(char32_t character);
bool is_non_starter_by_tables(char32_t character);

}  // namespace pm
