/*
 * Answers questions about the processor, the display and the graphics drivers from the proc and
 * DRM file trees, and runs the CPUID and XGETBV instructions on x86. LinuxPcFacts keeps only the
 * two root paths: each query reads its files afresh and hands the text to a parser. A fact that
 * cannot be read comes back empty, or as false for the driver question.
 */
#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "platform/posix/parsers.hpp"
#include "platform/posix/posix_platform.hpp"
#include "platform/posix/proc_files.hpp"

namespace pm::posix {
namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Accepts decimal digits only, over the full length: an empty text, a sign, a blank, trailing
// characters or a value above 32 bits gives nothing.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  std::uint32_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// The card folders that SysfsGpuAdapters lists, in its order.
std::vector<std::filesystem::path> pci_cards(const std::filesystem::path& drm_root) {
  std::vector<std::pair<unsigned, std::filesystem::path>> cards;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(drm_root, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("card") || name.size() == 4) continue;
    // The rest of the name must be a number, which leaves out connectors such as "card0-DP-1".
    if (auto n = parse_u32(std::string_view(name).substr(4))) cards.emplace_back(*n, entry.path());
  }
  std::sort(cards.begin(), cards.end());
  std::vector<std::filesystem::path> out;
  for (const auto& [n, path] : cards) {
    const auto vendor = read_whole_file(path / "device" / "vendor");
    const auto device = read_whole_file(path / "device" / "device");
    // These are the conditions under which SysfsGpuAdapters::adapters skips a card, and the two
    // must stay alike. If card0 has no vendor file and card1 is complete, adapter 0 means card1 in
    // both.
    if (!vendor || !device || !parse_hex_id(*vendor) || !parse_hex_id(*device)) continue;
    out.push_back(path);
  }
  return out;
}

}  // namespace

CpuInfoFacts parse_cpuinfo(std::string_view text) {
  CpuInfoFacts facts;
  // Hardware threads of one core repeat the same pair of ids, so the set counts them once: eight
  // processor blocks that share four core ids in one package give logical 8 and cores 4.
  std::set<std::pair<std::string, std::string>> cores;
  std::string physical, core;
  bool have_core = false;
  // Clearing the ids keeps a block from inheriting those of the one before. A block without a
  // "core id" adds no core.
  const auto end_block = [&] {
    if (have_core) cores.emplace(physical, core);
    physical.clear();
    core.clear();
    have_core = false;
  };
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
      // Only a blank line closes a block; other text without a colon is passed over.
      if (trim_blanks(line).empty()) end_block();
      continue;
    }
    const std::string_view key = trim_blanks(line.substr(0, colon));
    const std::string_view value = trim_blanks(line.substr(colon + 1));
    if (key == "processor") {
      ++facts.logical;
    } else if (key == "model name" && !facts.model_name) {
      facts.model_name = std::string(value);
    } else if (key == "physical id") {
      physical = value;
    } else if (key == "core id") {
      core = value;
      have_core = true;
    }
  }
  // The text may end without a blank line, so the last block is closed here. If it was already
  // closed, have_core is false and nothing is added.
  end_block();
  facts.cores = static_cast<std::uint32_t>(cores.size());
  return facts;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_drm_mode(std::string_view text) {
  // Only the first line counts: "2560x1440\n1920x1080\n" gives 2560 and 1440, and "1920x1080i"
  // gives 1920 and 1080.
  const std::string_view first = trim_blanks(text.substr(0, text.find('\n')));
  const auto x = first.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  std::string_view h = first.substr(x + 1);
  // Interlaced modes carry an "i" after the height.
  if (!h.empty() && h.back() == 'i') h.remove_suffix(1);
  const auto width = parse_u32(first.substr(0, x));
  const auto height = parse_u32(h);
  if (!width || !height) return std::nullopt;
  return std::pair{*width, *height};
}

CpuRegisters NativeCpuId::cpuid(std::uint32_t leaf, std::uint32_t subleaf) const {
  CpuRegisters r;
#if defined(__x86_64__) || defined(__i386__)
  // The subleaf matters only for leaves that have several; the macro writes the four registers
  // straight into the result.
  __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#else
  (void)leaf;
  (void)subleaf;
#endif
  return r;
}

std::optional<std::uint64_t> NativeCpuId::xgetbv(std::uint32_t index) const {
#if defined(__x86_64__) || defined(__i386__)
  // XGETBV faults unless the system has enabled XSAVE (OSXSAVE, leaf 1 ECX bit 27).
  if ((cpuid(1, 0).ecx & (1u << 27)) == 0) return std::nullopt;
  std::uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(index));
  // The instruction returns its 64-bit value in two halves, EDX holding the upper 32 bits and EAX
  // the lower.
  return (static_cast<std::uint64_t>(high) << 32) | low;
#else
  (void)index;
  return std::nullopt;
#endif
}

LinuxPcFacts::LinuxPcFacts(std::filesystem::path proc_root, std::filesystem::path drm_root)
    : proc_root_(std::move(proc_root)), drm_root_(std::move(drm_root)) {}

std::optional<std::string> LinuxPcFacts::cpu_name() const {
  const auto text = read_whole_file(proc_root_ / "cpuinfo");
  if (!text) return std::nullopt;
  return parse_cpuinfo(*text).model_name;
}

std::optional<std::uint32_t> LinuxPcFacts::physical_cores() const {
  const auto text = read_whole_file(proc_root_ / "cpuinfo");
  if (!text) return std::nullopt;
  const auto cores = parse_cpuinfo(*text).cores;
  // Zero means the text had no "core id" lines, so the count is reported as unknown and not as
  // zero cores.
  if (cores == 0) return std::nullopt;
  return cores;
}

std::optional<std::uint32_t> LinuxPcFacts::logical_processors() const {
  const auto text = read_whole_file(proc_root_ / "cpuinfo");
  if (!text) return std::nullopt;
  const auto logical = parse_cpuinfo(*text).logical;
  if (logical == 0) return std::nullopt;
  return logical;
}

std::optional<DisplayMode> LinuxPcFacts::primary_display() const {
  std::vector<std::filesystem::path> connectors;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(drm_root_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("card") && name.find('-') != std::string::npos) {
      connectors.push_back(entry.path());
    }
  }
  // Sorting by path makes the choice independent of directory order. It compares text, so
  // card0-DP-1 comes before card0-HDMI-A-1, and card10 before card2.
  std::sort(connectors.begin(), connectors.end());
  for (const auto& connector : connectors) {
    const auto status = read_whole_file(connector / "status");
    // The match is made at the start because "disconnected" also contains the word "connected".
    if (!status || !status->starts_with("connected")) continue;
    const auto modes = read_whole_file(connector / "modes");
    if (!modes) continue;
    // A connected output with no readable mode is passed over, and the next connector is tried.
    if (const auto mode = parse_drm_mode(*modes)) {
      return DisplayMode{mode->first, mode->second, 0};
    }
  }
  return std::nullopt;
}

bool LinuxPcFacts::has_driver(std::size_t adapter) const {
  const auto cards = pci_cards(drm_root_);
  // The index is a position in the list from SysfsGpuAdapters::adapters, not the number in the
  // card's name. Cards are listed again on each call, so an index past the present end answers
  // false.
  if (adapter >= cards.size()) return false;
  std::error_code ec;
  // With the error code passed in, a failed lookup answers false and does not throw.
  return std::filesystem::exists(cards[adapter] / "device" / "driver", ec);
}

}  // namespace pm::posix
