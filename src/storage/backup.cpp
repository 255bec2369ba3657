#include "storage/backup.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "platform/folder_listing.hpp"
#include "platform/services.hpp"
#include "releases/version_rules.hpp"
#include "state/paths.hpp"
#include "storage/busy.hpp"
#include "util/json.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBackedUpFolders[] = {"saves", "storage"};

std::string two_digits(unsigned value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
         static_cast<char>('0' + value % 10);
}

std::string manifest_text(std::int64_t now) {
  Json manifest = Json::object();
  manifest["created"] = static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0));
  manifest["folders"] = Json::array({kBackedUpFolders[0], kBackedUpFolders[1]});
  manifest["launcher"] = kLauncherVersionText;
  manifest["title"] = kGameDataFolderName;
  return manifest.dump();
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// One top folder, walked with a stack: a folder's own entry, its files in name order, then
// its subfolders, each with its whole tree, in reverse name order. Links and anything that is
// neither a file nor a folder are left out.
Status add_tree(ZipWriter& zip, const fs::path& top, std::string_view top_name) {
  std::vector<std::pair<fs::path, std::string>> stack{{top, std::string(top_name)}};
  while (!stack.empty()) {
    auto [folder, name] = std::move(stack.back());
    stack.pop_back();
    zip.add_folder(name + "/");
    auto entries = list_folder(folder);
    if (!entries) return fail(entries.error());
    std::vector<std::pair<std::string, const FolderEntry*>> children;
    children.reserve(entries->size());
    for (const auto& entry : *entries) children.emplace_back(lossy_utf8_of(entry.name), &entry);
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [child_name, entry] : children) {
      const std::string entry_name = name + "/" + child_name;
      switch (entry->kind) {
        case FolderEntry::Kind::Folder:
          stack.emplace_back(folder / entry->name, entry_name);
          break;
        case FolderEntry::Kind::File:
          zip.add_file(entry_name, folder / entry->name, entry->size);
          break;
        case FolderEntry::Kind::Link:
        case FolderEntry::Kind::Other:
          break;
      }
    }
  }
  return {};
}

}  // namespace

fs::path game_data_dir(const fs::path& data_dir) {
  return data_dir / "data" / fs::path(kGameDataFolderName);
}

std::string backup_zip_name(std::string_view label, std::int64_t unix_seconds) {
  using namespace std::chrono;
  const std::int64_t utc = std::max<std::int64_t>(unix_seconds, 0);
  const std::int64_t local = utc + services().clock->utc_offset_at(utc);
  const sys_seconds moment{seconds(local)};
  const auto day = floor<days>(moment);
  const year_month_day date{day};
  const hh_mm_ss time{moment - day};

  std::string name = "BY MORVA Saves";
  if (!label.empty()) name += " (" + std::string(label) + ")";
  std::string year = std::to_string(static_cast<int>(date.year()));
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  name += " " + year + "-" + two_digits(static_cast<unsigned>(date.month())) + "-" +
          two_digits(static_cast<unsigned>(date.day())) + " " +
          two_digits(static_cast<unsigned>(time.hours().count())) + "-" +
          two_digits(static_cast<unsigned>(time.minutes().count())) + "-" +
          two_digits(static_cast<unsigned>(time.seconds().count())) + ".zip";
  return name;
}

Result<fs::path> choose_backup_folder(const std::optional<std::string>& folder) {
  if (folder && !trim_unicode(*folder).empty()) {
    const fs::path chosen = path_from_utf8(*folder);
    if (!chosen.is_absolute() || !is_plain_folder(chosen)) {
      return fail(std::string(kBackupFolderRefusedText));
    }
    return chosen;
  }
  auto fallback = default_backup_dir();
  if (!fallback) return fail(std::string(kNoDocumentsText));
  return *fallback;
}

Result<std::optional<fs::path>> write_saves_backup_zip(const fs::path& data_dir,
                                                       const fs::path& backup_dir,
                                                       std::string_view label,
                                                       const ZipWriteOptions& options) {
  const fs::path game = game_data_dir(data_dir);
  if (!is_plain_folder(game / kBackedUpFolders[0])) return std::optional<fs::path>();

  std::error_code ec;
  fs::create_directories(backup_dir, ec);
  if (ec) return fail(std::string(kMakeBackupFolderText) + os_error_text(ec));

  const Clock& clock = *services().clock;
  fs::path target = backup_dir / path_from_utf8(backup_zip_name(label, clock.unix_now()));
  for (int n = 2; path_is_taken(target); ++n) {
    std::string name = backup_zip_name(label, clock.unix_now());
    replace_all(name, ".zip", " (" + std::to_string(n) + ").zip");
    target = backup_dir / path_from_utf8(name);
  }
  fs::path staging = target;
  staging += ".part";

  const auto written = [&]() -> Status {
    // Whatever stands at the staging name goes first, a link as a link: the archive is
    // written to a file of its own, never through a name that points elsewhere.
    if (path_is_taken(staging)) {
      fs::remove(staging, ec);
      if (ec) return fail(os_error_text(ec));
    }
    ZipWriter zip(options);
    zip.add_bytes(std::string(kBackupManifestName), manifest_text(clock.unix_now()));
    for (const auto top : kBackedUpFolders) {
      const fs::path folder = game / top;
      if (!is_plain_folder(folder)) continue;
      if (auto added = add_tree(zip, folder, top); !added) return added;
    }
    return zip.write(staging);
  }();
  if (!written) {
    fs::remove(staging, ec);
    return fail(std::string(kBackupNotWrittenText) + written.error());
  }
  if (auto renamed = rename_path(staging, target); !renamed) return fail(renamed.error());
  return std::optional<fs::path>(target);
}

Result<std::string> storage_backup(const std::optional<std::string>& folder) {
  if (auto busy = check_storage_busy()) return fail(*busy);
  auto backup_dir = choose_backup_folder(folder);
  if (!backup_dir) return fail(backup_dir.error());
  auto data_dir = launcher_data_dir();
  if (!data_dir) return fail(data_dir.error());
  auto written = write_saves_backup_zip(*data_dir, *backup_dir, "");
  if (!written) return fail(written.error());
  if (!*written) return fail(std::string(kNoSavedGamesText));
  return lossy_utf8_of(**written);
}

}  // namespace pm
