/*
 * Decides whether a version's runtime files are intact by comparing digests, sizes or mere
 * presence. The tag picks the route: a catalog entry comes first, then the launcher's own table,
 * then presence alone. Expected values come from the entry or from the pins in force, so a scoped
 * table changes the answers here too. Callers can go through a replaceable function pointer, whose
 * null value means the built-in test.
 */
#include "runtime/providers.hpp"

#include <array>
#include <atomic>
#include <optional>
#include <span>
#include <system_error>

#include "platform/file_attributes.hpp"
#include "platform/files.hpp"
#include "platform/services.hpp"
#include "runtime/nvidia.hpp"
#include "state/versions.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 3> kVcRuntimeLibraries = {"msvcp140.dll", "vcruntime140.dll",
                                                                 "vcruntime140_1.dll"};
constexpr std::array<std::string_view, 3> kFidelityFxLibraries = {
    "amd_fidelityfx_loader_dx12.dll", "amd_fidelityfx_upscaler_dx12.dll",
    "amd_fidelityfx_framegeneration_dx12.dll"};
constexpr std::string_view kD3d12Library = "D3D12/D3D12Core.dll";

// The length test refuses an empty or shortened expected text before any comparison. The
// comparison is exact, so upper-case digits do not match.
bool digest_text_equal(std::string_view expected, std::string_view computed) {
  return expected.size() == 64 && expected == computed;
}

bool all_present(const fs::path& folder, std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    if (!runtime_file_present(folder / name)) return false;
  }
  return true;
}

fs::path below(const fs::path& version_folder, std::string_view relative) {
  return version_folder / path_from_utf8(relative);
}

// The size of what the path names, links followed, when that is neither a folder nor a link
// or junction.
std::optional<std::uintmax_t> file_size_through_links(const fs::path& path) {
  const FollowedAttributes read = followed_attributes(path);
  if (read.outcome != AttributeRead::Read || read.attributes.directory ||
      read.attributes.name_surrogate) {
    return std::nullopt;
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  // Attributes and size are two separate reads; a file that vanishes between them ends here as no
  // size.
  if (ec) return std::nullopt;
  return size;
}

// One folder must hold all three libraries. With msvcp140.dll in the version folder and the other
// two only in System32, neither folder passes and the answer is false.
bool vc_runtime_anywhere(const fs::path& version_folder) {
  return vc_runtime_present(version_folder) || vc_runtime_present(system32_dir());
}

}  // namespace

bool verify_file_sha256(const fs::path& path, std::string_view expected) {
  auto digest = file_sha256_hex(path);
  return digest && digest_text_equal(expected, *digest);
}

bool sha256_matches(std::string_view expected, std::string_view bytes) {
  return digest_text_equal(expected, sha256_hex(bytes));
}

bool runtime_file_present(const fs::path& path) {
  const auto size = file_size_through_links(path);
  return size && *size > 0;
}

bool vc_runtime_present(const fs::path& folder) { return all_present(folder, kVcRuntimeLibraries); }

fs::path system32_dir() {
  const auto root = services().env->var("SystemRoot");
  return (root ? path_from_utf8(*root) : fs::path("C:\\Windows")) / "System32";
}

bool fsr_files_present(const fs::path& folder) { return all_present(folder, kFidelityFxLibraries); }

std::vector<RuntimeFile> expected_runtime_files(std::string_view vendor) {
  const RuntimePins& pins = runtime_pins();
  std::vector<RuntimeFile> table;
  table.push_back({std::string(kD3d12Library), pins.d3d12_repair_library_sha256});
  // A table put in force by a test may leave this list empty, and front() on an empty vector is
  // undefined.
  if (!pins.sdl3_files.empty()) {
    table.push_back({pins.sdl3_files.front().target, pins.sdl3_files.front().sha256});
  }
  for (const ProviderFile& file : pins.xess_files) {
    if (is_library_target(file.target)) table.push_back({file.target, file.sha256});
  }
  // Any other text, "nvidia" and the empty one included, takes the FidelityFX branch. With the
  // shipped pins the table has 1 + 1 + 3 + 3 = 8 entries there, and 1 + 1 + 3 + 9 = 14 for NVIDIA.
  if (vendor == kNvidiaVendor) {
    for (const NvidiaPackFile& file : nvidia_pack_files()) {
      if (is_library_target(file.target)) table.push_back({file.target, file.sha256});
    }
  } else {
    for (const ProviderFile& file : pins.fidelityfx_files) {
      table.push_back({file.target, file.sha256});
    }
  }
  return table;
}

std::vector<RuntimeFile> missing_runtime_files(const fs::path& version_folder,
                                               const std::vector<RuntimeFile>& files) {
  // The table is a named local because wanted refers to it until the end; the caller's list is
  // used in place without a copy.
  const std::vector<RuntimeFile> amd_table =
      files.empty() ? expected_runtime_files("AMD") : std::vector<RuntimeFile>{};
  const std::vector<RuntimeFile>& wanted = files.empty() ? amd_table : files;
  std::vector<RuntimeFile> missing;
  for (const RuntimeFile& file : wanted) {
    if (!verify_file_sha256(below(version_folder, file.path), file.sha256)) {
      missing.push_back(file);
    }
  }
  return missing;
}

// Licence texts count here, unlike in expected_runtime_files. The first mismatch ends the walk,
// which spares hashing the remaining files.
bool nvidia_pack_verified(const fs::path& version_folder) {
  for (const NvidiaPackFile& row : nvidia_pack_files()) {
    if (!verify_file_sha256(below(version_folder, row.target), row.sha256)) return false;
  }
  return true;
}

bool nvidia_pack_file_sized(const fs::path& version_folder, const NvidiaPackFile& row) {
  const auto size = file_size_through_links(below(version_folder, row.target));
  return size && *size == row.size;
}

bool runtime_needs_repair(std::string_view tag, const fs::path& version_folder,
                          std::string_view vendor) {
  const bool nvidia = vendor == kNvidiaVendor;
  // A tag with an entry is settled in this block and never reaches the version rules below. The
  // presence test comes first since it reads no contents, while the digest tests read whole files.
  if (const auto entry = catalog_engine_for_tag(tag)) {
    if (!vc_runtime_anywhere(version_folder)) return true;
    // An entry without a file list is tested against the AMD table, whatever the vendor.
    if (!missing_runtime_files(version_folder, entry->runtime_files).empty()) return true;
    return nvidia && !nvidia_pack_verified(version_folder);
  }
  if (tag_at_least(tag, 2, 2, 0)) {
    if (!vc_runtime_anywhere(version_folder)) return true;
    for (const RuntimeFile& file : expected_runtime_files(vendor)) {
      if (!verify_file_sha256(below(version_folder, file.path), file.sha256)) return true;
    }
    // Sizes only: reading the large DLSS libraries before every start would cost seconds.
    if (nvidia) {
      // Walks all twelve rows, which brings in the three licence texts that expected_runtime_files
      // leaves out.
      for (const NvidiaPackFile& row : nvidia_pack_files()) {
        if (!nvidia_pack_file_sized(version_folder, row)) return true;
      }
    }
    return false;
  }
  // Neither the vendor nor the Visual C++ libraries are considered for this tag.
  if (tag == "v2.0.0") {
    if (!fsr_files_present(version_folder / "fsr")) return true;
    return !runtime_file_present(below(version_folder, kD3d12Library));
  }
  return false;
}

namespace {
std::atomic<RuntimeRepairTest> repair_test{nullptr};
}  // namespace

RuntimeRepairTest set_runtime_repair_test(RuntimeRepairTest test) {
  return repair_test.exchange(test);
}

bool version_runtime_needs_repair(std::string_view tag, const fs::path& version_folder,
                                  std::string_view vendor) {
  // Loaded once, so the null test and the call use the same pointer even if another thread swaps
  // it in between.
  const RuntimeRepairTest test = repair_test.load();
  return test ? test(tag, version_folder, vendor)
              : runtime_needs_repair(tag, version_folder, vendor);
}

}  // namespace pm
