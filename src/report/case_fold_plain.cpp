// Case folding where ICU is not built (the Windows build): this program's own tables.
#include "report/case_fold.hpp"

namespace pm {

// The tables fold one character at a time and put no marks in order, so nothing moves across
// any place in the text: the work is bounded for every character as it stands.
FoldCuts::Cut FoldCuts::before(char32_t) { return Cut::Boundary; }

bool is_non_starter(char32_t character) { return is_non_starter_by_tables(character); }

std::optional<std::string> fold_case_run(std::string_view run, std::vector<FoldChange>* changes) {
  return fold_case_run_by_tables(run, changes);
}

}  // namespace pm
