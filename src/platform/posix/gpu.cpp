/*
 * Lists the PCI display adapters found under a DRM folder tree, with names and memory sizes.
 * Folder names are filtered and sorted by card number, each card's id files are parsed, and the
 * ids are then looked up in a pci.ids text. Cards whose ids cannot be read drop out, so a position
 * in the result is not a card number.
 */
#include <algorithm>
#include <charconv>
#include <system_error>

#include "platform/posix/parsers.hpp"
#include "platform/posix/posix_platform.hpp"
#include "platform/posix/proc_files.hpp"

namespace pm::posix {
namespace {

// The N of "cardN"; connectors ("card0-DP-1") and render nodes are not adapters.
std::optional<unsigned> card_number(std::string_view name) {
  if (!name.starts_with("card") || name.size() == 4) return std::nullopt;
  unsigned n = 0;
  const auto [ptr, ec] = std::from_chars(name.data() + 4, name.data() + name.size(), n);
  // The digits must reach the end of the name: "card12" gives 12, while for "card0-DP-1" parsing
  // stops at the '-' and the name is refused.
  if (ec != std::errc() || ptr != name.data() + name.size()) return std::nullopt;
  return n;
}

// Parsing stops at the newline that ends a sysfs value. A missing file, a text without leading
// digits or a number too large for 64 bits gives zero.
std::uint64_t read_bytes(const std::filesystem::path& file) {
  const auto text = read_whole_file(file);
  if (!text) return 0;
  std::uint64_t value = 0;
  std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

}  // namespace

SysfsGpuAdapters::SysfsGpuAdapters(std::filesystem::path drm_root,
                                   std::vector<std::filesystem::path> pci_ids_files)
    : drm_root_(std::move(drm_root)), pci_ids_files_(std::move(pci_ids_files)) {}

std::vector<GpuAdapterInfo> SysfsGpuAdapters::adapters() const {
  std::vector<std::pair<unsigned, std::filesystem::path>> cards;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(drm_root_, ec)) {
    if (auto n = card_number(entry.path().filename().string())) {
      cards.emplace_back(*n, entry.path() / "device");
    }
  }
  // Directory order is unspecified. Sorting on the number puts card2 before card10, and
  // LinuxPcFacts::has_driver relies on the same order for its index.
  std::sort(cards.begin(), cards.end());

  std::optional<std::string> pci_ids;
  bool pci_ids_read = false;
  std::vector<GpuAdapterInfo> adapters;
  for (const auto& [n, device] : cards) {
    // Platform display devices (a firmware frame buffer) have no PCI ids.
    const auto vendor_text = read_whole_file(device / "vendor");
    const auto device_text = read_whole_file(device / "device");
    if (!vendor_text || !device_text) continue;
    const auto vendor_id = parse_hex_id(*vendor_text);
    const auto device_id = parse_hex_id(*device_text);
    if (!vendor_id || !device_id) continue;

    // The list is read at most once per call, and only when a card has valid ids. The flag is set
    // before the attempt, so a failed read is not repeated for the next card.
    if (!pci_ids_read) {
      pci_ids_read = true;
      for (const auto& file : pci_ids_files_) {
        if ((pci_ids = read_whole_file(file))) break;
      }
    }
    GpuAdapterInfo info;
    info.vendor_id = *vendor_id;
    info.device_id = *device_id;
    const auto names = pci_ids ? lookup_pci_names(*pci_ids, *vendor_id, *device_id) : PciNames{};
    info.name = pci_adapter_name(names, *vendor_id, *device_id);
    // amdgpu reports its video memory and the system memory it may map (GTT); other
    // drivers do not say, which leaves zero.
    info.dedicated_video_memory = read_bytes(device / "mem_info_vram_total");
    info.shared_system_memory = read_bytes(device / "mem_info_gtt_total");
    adapters.push_back(std::move(info));
  }
  return adapters;
}

}  // namespace pm::posix
