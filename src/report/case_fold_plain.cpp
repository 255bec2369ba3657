// Case folding where ICU is not built (the Windows build): this program's own tables.
#include "report/case_fold.hpp"

namespace pm {

std::optional<std::string> fold_case_run(std::string_view run, std::vector<FoldChange>* changes) {
  return fold_case_run_by_tables(run, changes);
}

}  // namespace pm
