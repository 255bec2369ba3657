#pragma once
// Restoring the runtime files a catalog entry lists from the version's own engine archive:
// the archive an install or repair kept beside the version folders, or the archive downloaded
// again part by part, each file checked against the catalog before and after it is written.
#include <filesystem>
#include <vector>

#include "releases/catalog.hpp"
#include "util/result.hpp"

namespace pm {

// "<zip_sha256>.zip" in the versions root, where the engine install leaves it.
std::filesystem::path kept_engine_archive(const std::filesystem::path& versions_root,
                                          const Engine& entry);

// The kept archive when it still matches the entry, else the archive downloaded again (in a
// work folder of this call's own in the versions root) and kept under that name.
Result<std::filesystem::path> fetch_engine_archive(const Engine& entry,
                                                   const std::filesystem::path& version_folder);

// Takes each wanted file out of the archive, checks it, and writes it over the version's
// file; the walk stops at the first failure, and the files written before it stay. Refuses
// while the game or a preparation runs. Blocking.
Status restore_engine_files(const std::filesystem::path& archive,
                            const std::filesystem::path& version_folder,
                            const std::vector<RuntimeFile>& wanted);

}  // namespace pm
