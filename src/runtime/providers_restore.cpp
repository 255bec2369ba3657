#include "runtime/providers_restore.hpp"

#include "archive/zip_entry_reader.hpp"
#include "platform/files.hpp"
#include "releases/install.hpp"
#include "runtime/providers.hpp"
#include "runtime/providers_cache.hpp"
#include "runtime/temp_names.hpp"
#include "util/path_text.hpp"
#include "util/remove_tree.hpp"

namespace pm {

namespace fs = std::filesystem;

fs::path kept_engine_archive(const fs::path& versions_root, const Engine& entry) {
  return versions_root / path_from_utf8(entry.zip_sha256 + ".zip");
}

Result<fs::path> fetch_engine_archive(const Engine& entry, const fs::path& version_folder) {
  if (!version_folder.has_parent_path()) return fail("Missing versions directory");
  const fs::path root = version_folder.parent_path();
  const fs::path kept = kept_engine_archive(root, entry);
  if (verify_file_sha256(kept, entry.zip_sha256)) return kept;

  auto work = create_temp_folder(root, ".repair-", "");
  if (!work) return fail("repair from the project web: " + work.error());
  const fs::path download = *work / "engine.zip.part";
  // The parts are checked as they arrive, each against its size and digest and all of them
  // against the whole archive's digest, with the engine install's retries.
  Status outcome = download_engine_parts(entry, download, {});
  if (outcome) outcome = rename_path(download, kept);
  (void)remove_tree(*work);
  if (!outcome) return fail(outcome.error());
  return kept;
}

Status restore_engine_files(const fs::path& archive, const fs::path& version_folder,
                            const std::vector<RuntimeFile>& wanted) {
  auto reader = ZipEntryReader::open_file(archive);
  if (!reader) return fail(reader.error());
  for (const RuntimeFile& file : wanted) {
    // The catalog checked the path when it was read; it is checked again against the folder
    // as it is now, so that no link leads the write elsewhere.
    if (auto checked = check_runtime_path(version_folder, file.path, false); !checked) {
      return checked;
    }
    auto content = reader->read_entry(file.path, kEntryReadLimit);
    if (!content) return fail(file.path + ": " + content.error());
    if (!sha256_matches(file.sha256, *content)) return fail(file.path + ": SHA-256 mismatch");
    if (auto guard = version_change_check(); !guard) return guard;
    if (auto placed = place_runtime_file(version_folder, file.path, *content, true); !placed) {
      return placed;
    }
    if (!verify_file_sha256(version_folder / path_from_utf8(file.path), file.sha256)) {
      return fail("Verification failed: " + file.path);
    }
  }
  return {};
}

}  // namespace pm
