// Case folding by ICU: decomposition (NFD), Unicode's full folding with its default (not
// Turkic) rules and decomposition again, the same on every machine whatever its locale, so the
// forms of one letter fold alike (final and other sigma, sharp s and "ss", a letter with its
// accent in one character or two).
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>
#include <unicode/normalizer2.h>
#include <unicode/stringoptions.h>
#include <unicode/stringpiece.h>

#include <cstdint>
#include <limits>

#include "report/case_fold.hpp"

namespace pm {

namespace {

bool fits(std::string_view text) {
  return text.size() <= static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4);
}

icu::StringPiece piece_of(std::string_view text) {
  return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

// The text decomposed; most texts are already, and are only copied (their edits saying so).
std::optional<std::string> decompose(const icu::Normalizer2& nfd, std::string_view text,
                                     icu::Edits* edits) {
  UErrorCode status = U_ZERO_ERROR;
  if (nfd.isNormalizedUTF8(piece_of(text), status) && U_SUCCESS(status)) {
    if (edits != nullptr && !text.empty()) edits->addUnchanged(static_cast<int32_t>(text.size()));
    return std::string(text);
  }
  status = U_ZERO_ERROR;
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  nfd.normalizeUTF8(0, piece_of(text), sink, edits, status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> fold_case_run(std::string_view run, std::vector<FoldChange>* changes) {
  if (!fits(run)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || nfd == nullptr) return std::nullopt;
  const bool track = changes != nullptr;
  icu::Edits decomposing, folding, again;
  const auto decomposed = decompose(*nfd, run, track ? &decomposing : nullptr);
  if (!decomposed) return std::nullopt;
  std::string folded;
  folded.reserve(decomposed->size());
  {
    icu::StringByteSink<std::string> sink(&folded, static_cast<int32_t>(decomposed->size()));
    icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, piece_of(*decomposed), sink,
                           track ? &folding : nullptr, status);
    if (U_FAILURE(status)) return std::nullopt;
  }
  auto out = decompose(*nfd, folded, track ? &again : nullptr);
  if (!out || !track) return out;
  icu::Edits first_two, all;
  first_two.mergeAndAppend(decomposing, folding, status);
  all.mergeAndAppend(first_two, again, status);
  if (U_FAILURE(status)) return std::nullopt;
  auto it = all.getFineIterator();
  while (it.next(status)) {
    if (!it.hasChange()) continue;
    changes->push_back(
        {static_cast<std::size_t>(it.destinationIndex()), static_cast<std::size_t>(it.newLength()),
         static_cast<std::size_t>(it.sourceIndex()), static_cast<std::size_t>(it.oldLength())});
  }
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

}  // namespace pm
