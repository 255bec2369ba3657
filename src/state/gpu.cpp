/*
 * Turns the platform's adapter descriptions into a filtered list and answers vendor and card
 * questions from it. enumerate_gpus builds the list once and publishes it through an atomic
 * pointer; the queries that need a card pick it from there with largest_of. The working vendor
 * comes from the configured text when there is one, otherwise from the largest AMD or NVIDIA card.
 * f10_gpu_context then sorts that vendor's card into a generation.
 */
#include "state/gpu.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/services.hpp"
#include "state/state_facts.hpp"
#include "util/ascii.hpp"
#include "state/config.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

// Tested besides the software flag, so an adapter with this id is dropped even when the system
// does not flag it as software.
constexpr std::uint32_t kMicrosoftVendorId = 0x1414;

// Ill-formed bytes become U+FFFD, so that the name can always be shown and written as JSON.
std::string well_formed(std::string_view raw) {
  std::string out;
  std::size_t i = 0;
  while (i < raw.size()) {
    if (const std::size_t length = well_formed_length_at(raw, i); length != 0) {
      out.append(raw.substr(i, length));
      i += length;
    } else {
      // One replacement character stands for one bad byte, and the step of one byte keeps the loop
      // moving: "A", 0xFF, "B" becomes "A", U+FFFD, "B".
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

// The name without white space at either end; the system may pad it.
std::string adapter_name(std::string_view raw) {
  // Repair comes first, so that the trimming works on well-formed text.
  return std::string(trim_unicode(well_formed(raw)));
}

std::vector<GpuAdapter> build_gpu_list() {
  std::vector<GpuAdapter> list;
  const GpuAdapterSource* source = services().gpus;
  if (source == nullptr) return list;
  for (const GpuAdapterInfo& info : source->adapters()) {
    // An adapter the system listed but would not describe is no card the launcher knows.
    if (!info.description_read || info.software || info.vendor_id == kMicrosoftVendorId) continue;
    // The shift turns bytes into MiB: 8589934592 >> 20 is 8192.
    GpuAdapter adapter{adapter_name(info.name), info.dedicated_video_memory >> 20, info.vendor_id,
                       info.device_id};
    // Video memory is not compared, so two identical cards in one PC also leave a single entry,
    // the first.
    const bool repeat = std::any_of(list.begin(), list.end(), [&](const GpuAdapter& known) {
      return known.vendor_id == adapter.vendor_id && known.device_id == adapter.device_id &&
             known.name == adapter.name;
    });
    if (!repeat) list.push_back(std::move(adapter));
  }
  return list;
}

// The list is built once under the mutex; afterwards readers only load the pointer.
std::mutex gpu_list_mutex;
std::atomic<const std::vector<GpuAdapter>*> gpu_list{nullptr};

// The adapter of the given vendor ids with the most video memory, the later one on a tie.
const GpuAdapter* largest_of(const std::vector<GpuAdapter>& adapters,
                             std::initializer_list<std::uint32_t> vendors) {
  const GpuAdapter* best = nullptr;
  for (const GpuAdapter& adapter : adapters) {
    if (std::find(vendors.begin(), vendors.end(), adapter.vendor_id) == vendors.end()) continue;
    // The >= lets a later equal card replace the earlier one: of 16384, 8192 and 16384 MiB the
    // third wins. The result points into the list and lives no longer than it.
    if (best == nullptr || adapter.vram_mb >= best->vram_mb) best = &adapter;
  }
  return best;
}

}  // namespace

const std::vector<GpuAdapter>& enumerate_gpus() {
  // The acquire pairs with the release store below: a thread that sees the pointer also sees the
  // finished vector, without taking the mutex.
  if (const auto* list = gpu_list.load(std::memory_order_acquire)) return *list;
  std::lock_guard lock(gpu_list_mutex);
  // Another thread may have built the list while this one waited. The mutex already orders the
  // two, so a relaxed load is enough.
  if (const auto* list = gpu_list.load(std::memory_order_relaxed)) return *list;
  // Kept on the heap without an owner, so that returned references stay valid while the program
  // runs. An empty list is published too and is not retried.
  const auto* built = new std::vector<GpuAdapter>(build_gpu_list());
  gpu_list.store(built, std::memory_order_release);
  return *built;
}

void reset_gpu_list_for_tests() {
  std::lock_guard lock(gpu_list_mutex);
  // References and pointers taken from the old list dangle after this.
  delete gpu_list.exchange(nullptr);
}

std::optional<GpuAdapter> primary_adapter() {
  const GpuAdapter* best = largest_of(enumerate_gpus(), {kAmdVendorId, kNvidiaVendorId});
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::string primary_gpu_vendor() {
  const auto primary = primary_adapter();
  if (!primary) return "";
  return primary->vendor_id == kNvidiaVendorId ? "NVIDIA" : "AMD";
}

std::optional<GpuAdapter> largest_adapter_of(std::uint32_t vendor_id) {
  const GpuAdapter* best = largest_of(enumerate_gpus(), {vendor_id});
  if (best == nullptr) return std::nullopt;
  return *best;
}

std::uint64_t vendor_vram_mb(std::uint32_t vendor_id) {
  const GpuAdapter* best = largest_of(enumerate_gpus(), {vendor_id});
  return best == nullptr ? 0 : best->vram_mb;
}

std::string config_gpu_vendor(std::string_view configured_vendor) {
  // The comparison is exact: a non-empty text other than "NVIDIA", even "nvidia", means AMD.
  if (!configured_vendor.empty()) return configured_vendor == "NVIDIA" ? "NVIDIA" : "AMD";
  return primary_gpu_vendor() == "NVIDIA" ? "NVIDIA" : "AMD";
}

std::string effective_gpu_vendor() { return config_gpu_vendor(load_config().gpu_vendor); }

GpuContext f10_gpu_context(std::string_view configured_vendor) {
  const std::vector<GpuAdapter>& adapters = enumerate_gpus();
  const bool nvidia = config_gpu_vendor(configured_vendor) == "NVIDIA";
  const GpuAdapter* card = largest_of(adapters, {nvidia ? kNvidiaVendorId : kAmdVendorId});
  GpuContext context;
  // Reached when the configured vendor has no card here, such as "NVIDIA" on a PC with only AMD
  // cards; neither vendor flag is then set.
  if (card == nullptr) return context;
  if (nvidia) {
    context.nvidia = true;
    context.nvidia_rtx = state_facts().nvidia_generation(adapters) != "other";
    return context;
  }
  context.amd = true;
  const std::string name = to_ascii_upper(card->name);
  std::string model;
  // Collects the digits right after "RX ": "RX 5700 XT" gives "5700", while "RX VEGA 64" gives
  // nothing and is left to the name markers.
  if (const std::size_t rx = name.find("RX "); rx != std::string::npos) {
    for (std::size_t i = rx + 3; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
      model.push_back(name[i]);
    }
  }
  const bool marker =
      name.find("VEGA") != std::string::npos || name.find("RADEON VII") != std::string::npos ||
      name.find("RADEON HD") != std::string::npos || name.find(" R7 ") != std::string::npos ||
      name.find(" R9 ") != std::string::npos;
  const char first = model.empty() ? '\0' : model[0];
  // "580" has three digits and a leading 5, so it is old and without ray tracing; "5700" only
  // lacks ray tracing; "9070" sets just the last flag.
  context.amd_old = marker || (model.size() == 3 && (first == '4' || first == '5'));
  context.amd_no_rt = context.amd_old || (model.size() == 4 && first == '5');
  context.amd_rx9000 = model.size() == 4 && first == '9';
  return context;
}

}  // namespace pm
