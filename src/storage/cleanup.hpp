#pragma once
// The clean-up of leftovers the launcher itself put on disk: engine versions other than the
// selected one, unfinished downloads and staging folders in the versions folder, run logs
// older than 30 days, preparation marks of versions that are gone, and what interrupted work
// on saved games left that the start-up could not remove (shown as unfinished too). The page's
// ids are only names: the deletion scans afresh and deletes only what that scan still offers.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "storage/preparation_files.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

struct CleanupItem {
  std::string id;     // "version:<tag>", "partial:<name>", "logs:old" or "marks:orphan"
  std::string kind;   // "version", "partial", "logs" or "marks"
  std::string label;  // the entry's name in the versions folder, or a count
  std::uint64_t bytes = 0;
  // Where a leftover of saved-games work lies (not sent to the page); empty for the entries of
  // the versions folder, which the label names.
  std::filesystem::path path{};
  // A backup writer's lock file, which goes only while its lock is taken again.
  bool lock = false;

  bool operator==(const CleanupItem&) const = default;
};

Json cleanup_item_json(const CleanupItem& item);

// The items in the order the page shows them: by kind ("logs", "marks", "partial",
// "version"), within a kind by release order of the label, older first. Never fails: what
// cannot be read is left out, and so is every entry of the versions root that belongs to a
// tag an install or a removal holds now (VersionBusy). Old version folders that a removal or a
// replacement left ("<tag>.replaced-old") are "partial" items.
std::vector<CleanupItem> scan_cleanup_items(std::string_view selected_tag);

// A log a run left, directly in the logs folder, last written more than 30 days before `now`.
struct OldLogFile {
  std::filesystem::path path;
  std::uint64_t size = 0;
};
std::vector<OldLogFile> old_log_files(const std::filesystem::path& folder, std::int64_t now);

// The build digests of the versions root's entries that have one, in listing order.
std::vector<std::string> current_build_digests(const std::filesystem::path& versions_root);

// The marks that belong to no present build, in key order.
std::vector<std::string> orphan_marks(const PreparedMarks& marks,
                                      const std::vector<std::string>& digests);

// Everything below the folder, links at their own size.
std::uint64_t folder_size(const std::filesystem::path& folder);

// The deletion of the requested ids (the first 200), each looked up in `fresh`, the scan made
// just before; an id it does not hold is skipped. Versions and partial downloads are deleted
// only inside the data folder, a link as a link, each with its tag held, and a version as a
// removal goes (remove_version_folder); an entry whose tag an install or a removal holds is
// left. Answers the bytes the scan counted for what was deleted, or kVersionBusyText when
// every id asked for named such an entry; the first failure ends it, with what went before it
// deleted.
Result<std::uint64_t> delete_cleanup_items(const std::vector<std::string>& ids,
                                           const std::vector<CleanupItem>& fresh,
                                           const std::filesystem::path& data_dir);

// The body of `cleanup_delete`: refused while a preparation or the game runs; scans afresh
// with the configured selection and deletes.
Result<std::uint64_t> cleanup_delete(const std::vector<std::string>& ids);

}  // namespace pm
