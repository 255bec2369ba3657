#pragma once
// Case folding of text beyond ASCII, with where each changed character stands: the redaction
// finds personal values in any letter case through it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

// One character whose folded form differs from it: where it stands in the run and in the
// folded run, and how long it is in each.
struct FoldChange {
  std::size_t folded_at;
  std::size_t folded_length;
  std::size_t text_at;
  std::size_t text_length;
};

// The run folded, with its changed characters in order; nothing when it cannot be folded.
std::optional<std::string> fold_case_run(std::string_view run, std::vector<FoldChange>& changes);

}  // namespace pm
