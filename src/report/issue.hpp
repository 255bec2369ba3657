#pragma once
// The issue text and the new-issue link of the maker's forge: the launcher uploads nothing; it
// opens the forge's new-issue page with the title and the body already written in the query.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace pm {

// The longest link the forge takes pre-filled.
inline constexpr std::size_t kIssueLinkLimit = 8000;
inline constexpr std::string_view kTrimNote =
    "(recortado: adjunta el ZIP / trimmed: attach the ZIP)";

// The base, "/issues/new" and the query pairs title and body, form-encoded. Errors: an
// unusable base.
Result<std::string> issue_url(std::string_view base, std::string_view title, std::string_view body);

// The link of a performance issue with this report as its body. Errors: "the report is too
// long for a link".
Result<std::string> perf_issue_link(std::string_view report);

// The link of a crash, bug or performance issue. Errors: "unknown kind of issue", "the report
// is too long for a link".
Result<std::string> build_issue_link(std::string_view kind, std::string_view note,
                                     const std::optional<std::string>& zip);

// The video-memory stretch the issue quotes: the tier word ("na" counts as blank) and the
// video memory it was taken from.
struct VramTierFacts {
  std::string tier;
  std::uint64_t vram_mb = 0;
};
VramTierFacts vram_tier_facts();

}  // namespace pm
