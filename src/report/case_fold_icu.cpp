// Case folding by ICU: Unicode's full folding with its default (not Turkic) rules, the same on
// every machine whatever its locale, so the forms of one letter fold alike (final and other
// sigma, sharp s and "ss").
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/stringoptions.h>
#include <unicode/stringpiece.h>

#include <cstdint>
#include <limits>

#include "report/case_fold.hpp"

namespace pm {

std::optional<std::string> fold_case_run(std::string_view run, std::vector<FoldChange>& changes) {
  if (run.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(run.size());
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(run.size()));
  icu::Edits edits;
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT,
                         icu::StringPiece(run.data(), static_cast<int32_t>(run.size())), sink,
                         &edits, status);
  if (U_FAILURE(status)) return std::nullopt;
  auto it = edits.getFineIterator();
  while (it.next(status)) {
    if (!it.hasChange()) continue;
    changes.push_back({static_cast<std::size_t>(it.destinationIndex()),
                       static_cast<std::size_t>(it.newLength()),
                       static_cast<std::size_t>(it.sourceIndex()),
                       static_cast<std::size_t>(it.oldLength())});
  }
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

}  // namespace pm
