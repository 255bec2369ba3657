// Case folding where ICU is not built (the Windows build): Unicode's lower-case mapping,
// character by character. It finds a value in another letter case like the full folding does
// except for the few letters whose folded form is another letter (sharp s and "ss", final
// sigma).
#include "report/case_fold.hpp"
#include "util/unicode_text.hpp"

namespace pm {

std::optional<std::string> fold_case_run(std::string_view run, std::vector<FoldChange>& changes) {
  std::string out;
  out.reserve(run.size());
  for (std::size_t at = 0; at < run.size();) {
    std::size_t length = well_formed_length_at(run, at);
    if (length == 0) length = 1;  // an ill-formed byte stays as it is
    const std::string_view character = run.substr(at, length);
    const std::string folded = length == 1 ? std::string(character) : unicode_lowercase(character);
    if (folded != character) changes.push_back({out.size(), folded.size(), at, length});
    out.append(folded);
    at += length;
  }
  return out;
}

}  // namespace pm
