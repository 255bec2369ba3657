#pragma once
// Whether an installed version still has every runtime file it needs, decided from its files
// alone (no network, no writes), and the digest check every trusted file goes through.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"
#include "releases/catalog.hpp"
#include "runtime/pins.hpp"
#include "util/result.hpp"

namespace pm {

// The file's content hashes to the expected digest, written as 64 lower-case hexadecimal
// digits; false for any other text, and for a file that cannot be read to its end.
bool verify_file_sha256(const std::filesystem::path& path, std::string_view expected);
// The same for bytes in memory.
bool sha256_matches(std::string_view expected, std::string_view bytes);

// Only this exact text selects the NVIDIA rules.
inline constexpr std::string_view kNvidiaVendor = "NVIDIA";

// A runtime file counts when what the path names (links followed) is neither a folder nor a
// link or junction, and is not empty.
bool runtime_file_present(const std::filesystem::path& path);
// msvcp140.dll, vcruntime140.dll and vcruntime140_1.dll all present in this one folder.
bool vc_runtime_present(const std::filesystem::path& folder);
// System32 in %SystemRoot%, or in C:\Windows when the variable is not set.
std::filesystem::path system32_dir();
// The three FidelityFX libraries present in the folder (a version's "fsr" folder).
bool fsr_files_present(const std::filesystem::path& folder);

// The launcher's own table of a version's runtime files for a vendor: Direct3D 12, SDL3 and
// the XeSS libraries, then the FidelityFX libraries or, for "NVIDIA", the nine NVIDIA ones.
std::vector<RuntimeFile> expected_runtime_files(std::string_view vendor);
// The entries whose file below the version folder does not match its digest, in order; an
// empty list stands for the "AMD" table.
std::vector<RuntimeFile> missing_runtime_files(const std::filesystem::path& version_folder,
                                               const std::vector<RuntimeFile>& files);
// Every one of the twelve NVIDIA files matches its digest.
bool nvidia_pack_verified(const std::filesystem::path& version_folder);
// The row's file is a plain file of exactly the row's size.
bool nvidia_pack_file_sized(const std::filesystem::path& version_folder, const NvidiaPackFile& row);

// Whether the version's runtime must be repaired: by its catalog entry when it has one, by
// the table above for versions from v2.2.0 on, by presence alone for v2.0.0; any other
// version without an entry is never examined.
bool runtime_needs_repair(std::string_view tag, const std::filesystem::path& version_folder,
                          std::string_view vendor);

// The test that the start road and the engine install ask before they repair: by default
// runtime_needs_repair. A test of those roads that is not about the runtime puts its own in
// place (nullptr: the default again); answers the one it replaced.
using RuntimeRepairTest = bool (*)(std::string_view tag, const std::filesystem::path& folder,
                                   std::string_view vendor);
RuntimeRepairTest set_runtime_repair_test(RuntimeRepairTest test);
// Asks the test in force.
bool version_runtime_needs_repair(std::string_view tag, const std::filesystem::path& version_folder,
                                  std::string_view vendor);

// Puts the missing runtime files of the version back by the route its tag takes (catalog
// entry, v2.2.0 and later, older); stops at the first failing step with its text.
// (runtime/providers_repair.cpp)
Status repair_runtime_providers(HttpClient& client, std::string_view tag,
                                const std::filesystem::path& version_folder,
                                std::string_view vendor);

}  // namespace pm
