/*
 * Sorts NVIDIA graphics cards into RTX generations by their name text, and tells whether a port
 * executable carries the two nv-profile texts. The generation is worked out afresh from the
 * adapter list at each call. The executable's answer is kept in one process-wide slot keyed by
 * path, size and write time, so repeated questions about an unchanged file cost two metadata
 * reads. The slot's fields are touched only under its mutex.
 */
#include "runtime/nvidia.hpp"

#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/files.hpp"
#include "util/ascii.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_letter_or_digit(char c) {
  return ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Names that tell their generation before any model number does.
struct NameHint {
  std::string_view text;
  std::string_view generation;
};
// These are tried first because the number alone misleads: "Quadro RTX 4000" would read as rtx40,
// and "RTX 6000 Ada" has a 6000 that fits no series.
constexpr std::array<NameHint, 4> kNameHints = {{
    {"BLACKWELL", "rtx50"},
    {" ADA", "rtx40"},
    {"QUADRO RTX", "rtx20"},
    {"TITAN RTX", "rtx20"},
}};

// The first two digits of a four-digit GeForce model.
struct ModelSeries {
  std::string_view digits;
  std::string_view generation;
};
constexpr std::array<ModelSeries, 4> kModelSeries = {{
    {"50", "rtx50"},
    {"40", "rtx40"},
    {"30", "rtx30"},
    {"20", "rtx20"},
}};

std::string_view generation_of_name(std::string_view name) {
  const std::string upper = to_ascii_upper(name);
  for (const NameHint& hint : kNameHints) {
    if (upper.find(hint.text) != std::string::npos) return hint.generation;
  }
  constexpr std::string_view kRtx = "RTX ";
  const std::size_t at = upper.find(kRtx);
  if (at == std::string::npos) return "other";
  // Takes the run of letters and digits after "RTX ": "NVIDIA GeForce RTX 4070 Ti" gives "4070",
  // whose "40" means rtx40.
  std::size_t end = at + kRtx.size();
  while (end < upper.size() && ascii_letter_or_digit(upper[end])) ++end;
  const std::string_view model =
      std::string_view(upper).substr(at + kRtx.size(), end - at - kRtx.size());
  // The professional Ampere cards: "A" and digits (A2000, A6000).
  if (model.size() > 1 && model.front() == 'A') {
    bool digits = true;
    for (char c : model.substr(1)) digits = digits && ascii_digit(c);
    if (digits) return "rtx30";
  }
  std::size_t leading = 0;
  while (leading < model.size() && ascii_digit(model[leading])) ++leading;
  // Exactly four leading digits are needed; letters may follow, so "4070TI" passes and "500" is
  // "other".
  if (leading != 4) return "other";
  for (const ModelSeries& series : kModelSeries) {
    if (model.starts_with(series.digits)) return series.generation;
  }
  return "other";
}

constexpr std::string_view kRemoveMarker = "nv-profile --remove";
constexpr std::string_view kHeapMarker = "shader heap";

// The last executable tested: a snapshot is taken on every State, and reading a port
// executable whole each time would cost far more than the one attribute read.
struct MarkerMemo {
  std::mutex mutex;
  std::optional<fs::path> path;
  std::uintmax_t size = 0;
  fs::file_time_type written{};
  bool answer = false;
};

MarkerMemo& marker_memo() {
  static MarkerMemo memo;
  return memo;
}

}  // namespace

std::string nvidia_generation(const std::vector<GpuAdapter>& adapters) {
  const GpuAdapter* chosen = nullptr;
  for (const GpuAdapter& adapter : adapters) {
    if (adapter.vendor_id != kNvidiaVendorId) continue;
    if (!chosen || adapter.vram_mb >= chosen->vram_mb) chosen = &adapter;
  }
  if (!chosen) return "other";
  return std::string(generation_of_name(chosen->name));
}

bool has_nv_profile_markers(std::string_view content) {
  return content.find(kRemoveMarker) != std::string_view::npos &&
         content.find(kHeapMarker) != std::string_view::npos;
}

bool nv_profile_supported(const fs::path& port_executable) {
  std::error_code ec;
  // Size and time are taken before the content: a file replaced in between is stored under its old
  // stamps, so the next call sees a difference and reads it again.
  const std::uintmax_t size = fs::file_size(port_executable, ec);
  if (ec) return false;
  const fs::file_time_type written = fs::last_write_time(port_executable, ec);
  if (ec) return false;
  MarkerMemo& memo = marker_memo();
  {
    std::lock_guard lock(memo.mutex);
    if (memo.path && *memo.path == port_executable && memo.size == size &&
        memo.written == written) {
      return memo.answer;
    }
  }
  // Read outside the lock: two snapshots of different versions need not wait on each other.
  const auto content = read_whole_file(port_executable);
  const bool answer = content && has_nv_profile_markers(*content);
  std::lock_guard lock(memo.mutex);
  // All four fields change under one lock, so a reader never pairs one file's answer with
  // another's stamps.
  memo.path = port_executable;
  memo.size = size;
  memo.written = written;
  memo.answer = answer;
  return answer;
}

void forget_nv_profile_memo() {
  MarkerMemo& memo = marker_memo();
  std::lock_guard lock(memo.mutex);
  // An empty path alone forces a fresh read; the other fields are then not compared.
  memo.path.reset();
}

}  // namespace pm
