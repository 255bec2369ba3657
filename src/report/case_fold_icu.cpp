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
#include <unicode/unistr.h>

#include <cstdint>
#include <limits>

#include "report/case_fold.hpp"
#include "util/unicode_text.hpp"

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

const icu::Normalizer2* nfd_instance() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  return U_FAILURE(status) ? nullptr : nfd;
}

// One piece between stream-safe breaks.
std::optional<std::string> fold_piece(std::string_view run, std::vector<FoldChange>* changes) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = nfd_instance();
  if (nfd == nullptr) return std::nullopt;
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

}  // namespace

FoldCuts::Cut FoldCuts::before(char32_t c) {
  if (c < 0xC0) {  // ASCII and the signs of Latin-1: starters without decomposition
    non_starters_ = 0;
    return Cut::Boundary;
  }
  // The marks at the start and at the end of the character's decomposition, and whether it is
  // all marks.
  std::size_t leading = 0, trailing = 0;
  bool all_marks = false;
  const icu::Normalizer2* nfd = nfd_instance();
  icu::UnicodeString parts;
  if (nfd == nullptr || nfd->isInert(static_cast<UChar32>(c))) {
    // a starter that decomposes to nothing else
  } else if (!nfd->getDecomposition(static_cast<UChar32>(c), parts)) {
    all_marks = nfd->getCombiningClass(static_cast<UChar32>(c)) != 0;
    leading = trailing = all_marks ? 1 : 0;
  } else {
    bool starter_seen = false;
    for (int32_t i = 0; i < parts.length(); i = parts.moveIndex32(i, 1)) {
      if (nfd->getCombiningClass(parts.char32At(i)) == 0) {
        starter_seen = true;
        trailing = 0;
      } else {
        ++trailing;
        if (!starter_seen) ++leading;
      }
    }
    all_marks = !starter_seen;
  }
  if (leading == 0) {
    non_starters_ = trailing;
    return Cut::Boundary;
  }
  if (non_starters_ + leading > kMaxNonStarters) {
    non_starters_ = trailing;
    return Cut::Break;
  }
  non_starters_ = all_marks ? non_starters_ + leading : trailing;
  return Cut::None;
}

bool is_non_starter(char32_t character) {
  if (character < 0x300) return false;
  const icu::Normalizer2* nfd = nfd_instance();
  return nfd != nullptr && nfd->getCombiningClass(static_cast<UChar32>(character)) != 0;
}

std::optional<std::string> fold_case_run(std::string_view run, std::vector<FoldChange>* changes) {
  if (!fits(run)) return std::nullopt;
  // Marks are put in canonical order by moving each one back over those of a higher class, so
  // a long run of them would take time by the square of its length: the run is folded in the
  // pieces between the stream-safe breaks, each bounded.
  FoldCuts cuts;
  std::string out;
  std::size_t start = 0;
  const auto fold_until = [&](std::size_t end) {
    std::vector<FoldChange> piece_changes;
    auto piece = fold_piece(run.substr(start, end - start), changes ? &piece_changes : nullptr);
    if (!piece) return false;
    if (changes != nullptr) append_moved(*changes, piece_changes, out.size(), start);
    out.append(*piece);
    start = end;
    return true;
  };
  for (std::size_t at = 0; at < run.size();) {
    const CodePoint cp = decode_utf8_at(run, at);
    if (cuts.before(cp.value) == FoldCuts::Cut::Break && !fold_until(at)) return std::nullopt;
    at += cp.length;
  }
  if (start == 0) return fold_piece(run, changes);
  if (!fold_until(run.size())) return std::nullopt;
  return out;
}

}  // namespace pm
