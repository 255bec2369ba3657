/*
 * Reads the game's save slots and the launcher's copies from disk into a SavesState and turns that
 * into JSON. Both sides share one walk, list_save_slots, which goes three folder levels down: for
 * the game from its saves folder, for a copy from the saves folder inside it. The walk takes any
 * folder name, and read_slot, read_saves_copy and is_copy_id then drop what does not fit. A folder
 * that cannot be listed counts as empty, so reading a state reports no errors.
 */
#include "storage/saves_state.hpp"

#include <algorithm>
#include <tuple>

#include "platform/files.hpp"
#include "platform/folder_listing.hpp"
#include "platform/services.hpp"
#include "storage/saves_zip.hpp"
#include "util/path_text.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMostCopyIdTail = 24;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits as a number; nothing when they are none, hold another character or are too
// large.
std::optional<std::uint64_t> number_of(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, so the value cannot wrap: after 1844674407370955161 a digit 5
    // still passes and gives exactly UINT64_MAX, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The number between the id's first and second "-"; 0 when it is empty, not all digits, or
// too large.
std::uint64_t created_of(std::string_view id) {
  const auto first = id.find('-');
  if (first == std::string_view::npos) return 0;
  const auto second = id.find('-', first + 1);
  // "x-1700-2" and "x-1700" both give 1700: without a second "-" the number runs to the end.
  return number_of(id.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                         : second - first - 1))
      .value_or(0);
}

// The number after the second "-" of an id the launcher made ("<prefix><second>-<n>"); 0 for
// an id of another form, which then ranks by its bytes alone within its second.
std::uint64_t counter_of(std::string_view id) {
  const auto first = id.find('-');
  if (first == std::string_view::npos) return 0;
  const auto second = id.find('-', first + 1);
  if (second == std::string_view::npos || !number_of(id.substr(first + 1, second - first - 1))) {
    return 0;
  }
  // "x-1700-10" gives 10, but "x-1700-2-3" gives 0, since "2-3" is not all digits.
  return number_of(id.substr(second + 1)).value_or(0);
}

// The label of a copy: name.txt as it is when it is a plain file of valid UTF-8.
std::optional<std::string> copy_label(const fs::path& folder) {
  const fs::path file = folder / kCopyLabelFile;
  // A link in a copy would show a file from elsewhere as the label.
  if (!is_plain_file(file)) return std::nullopt;
  auto text = read_whole_file(file);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

}  // namespace

bool is_copy_id(std::string_view name) {
  if (!name.starts_with(kCopyPrefix) && !name.starts_with(kAutoCopyPrefix)) return false;
  // The tail is cut by the length of kCopyPrefix for both prefixes, so the two have to be equally
  // long. As only digits and "-" may follow, a name with a further suffix such as ".part" is no
  // copy id.
  const std::string_view tail = name.substr(kCopyPrefix.size());
  if (tail.empty() || tail.size() > kMostCopyIdTail) return false;
  return std::all_of(tail.begin(), tail.end(), [](char c) { return is_digit(c) || c == '-'; });
}

std::vector<fs::path> list_subfolders(const fs::path& folder) {
  std::vector<fs::path> names;
  auto entries = list_folder(folder);
  if (!entries) return {};
  for (const auto& entry : *entries) {
    // Links are another kind of entry and are left out, so the walks built on this list do not
    // follow them out of the tree.
    if (entry.kind == FolderEntry::Kind::Folder) names.push_back(entry.name);
  }
  // Sorted by name so that the result does not hang on the order in which the system lists
  // entries; read_saves_state relies on this for ties.
  std::sort(names.begin(), names.end(),
            [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  std::vector<fs::path> paths;
  paths.reserve(names.size());
  for (const auto& name : names) paths.push_back(folder / name);
  return paths;
}

std::vector<fs::path> list_save_slots(const fs::path& saves) {
  std::vector<fs::path> found;
  for (const auto& user : list_subfolders(saves)) {
    for (const auto& container : list_subfolders(user)) {
      for (auto& slot : list_subfolders(container)) found.push_back(std::move(slot));
    }
  }
  return found;
}

// Adds up sizes and takes the latest change time over the whole tree, calling itself for each
// subfolder. A folder's own time does not count, only those of the entries in it, and a link adds
// nothing.
TreeMeasure tree_bytes_and_newest(const fs::path& folder) {
  TreeMeasure total;
  auto entries = list_folder(folder);
  if (!entries) return total;
  for (const auto& entry : *entries) {
    switch (entry.kind) {
      case FolderEntry::Kind::Folder: {
        const TreeMeasure inner = tree_bytes_and_newest(folder / entry.name);
        total.bytes += inner.bytes;
        total.newest = std::max(total.newest, inner.newest);
        break;
      }
      case FolderEntry::Kind::Link:
        break;
      case FolderEntry::Kind::File:
      case FolderEntry::Kind::Other:
        total.bytes += entry.size;
        // A negative time would become a huge number when cast to unsigned and win every later
        // comparison.
        if (entry.modified >= 0) {
          total.newest = std::max(total.newest, static_cast<std::uint64_t>(entry.modified));
        }
        break;
    }
  }
  return total;
}

std::optional<SaveSlot> read_slot(const fs::path& folder) {
  std::string name = lossy_utf8_of(folder.filename());
  if (!is_slot_name(name)) return std::nullopt;
  const TreeMeasure measure = tree_bytes_and_newest(folder);
  // Braces evaluate their items from left to right, so the first eight bytes are copied before the
  // name is moved away.
  return SaveSlot{name.substr(0, 8), std::move(name), measure.bytes, measure.newest};
}

std::optional<SavesCopy> read_saves_copy(const fs::path& folder) {
  std::string id = lossy_utf8_of(folder.filename());
  if (!is_copy_id(id)) return std::nullopt;
  SavesCopy copy;
  copy.created = created_of(id);
  copy.automatic = id.starts_with(kAutoCopyPrefix);
  // A copy without a usable label shows its id instead; the id is moved into the copy only at the
  // end because it is still needed here.
  copy.name = copy_label(folder).value_or(id);
  for (const auto& slot : list_save_slots(folder / kCopySavesFolder)) {
    if (is_slot_name(lossy_utf8_of(slot.filename()))) ++copy.slots;
  }
  copy.id = std::move(id);
  return copy;
}

bool copy_is_newer(const SavesCopy& a, const SavesCopy& b, std::uint64_t now) {
  // Ids compared as text would put "-9" above "-10"; a second stamped in the future would put
  // the copies of a clock that ran ahead above every copy made since it was set back.
  const auto rank = [now](const SavesCopy& copy) {
    // Compared from left to right, the larger being newer. With now at 1000, a copy stamped 900
    // ranks above one stamped 2000. Within one second a kCopyPrefix copy goes before an automatic
    // one, then counter 10 before 9; the id's text comes last, so two different ids never tie.
    return std::tuple(copy.created <= now, copy.created, copy.id.starts_with(kCopyPrefix),
                      counter_of(copy.id), std::string_view(copy.id));
  };
  return rank(a) > rank(b);
}

std::uint64_t now_seconds() {
  const std::int64_t now = services().clock->unix_now();
  return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

std::vector<SavesCopy> list_saves_copies(const fs::path& copies) {
  std::vector<SavesCopy> found;
  for (const auto& folder : list_subfolders(copies)) {
    if (auto copy = read_saves_copy(folder)) found.push_back(std::move(*copy));
  }
  // Read once for the whole sort: if the clock moved on between comparisons, a stamp could turn
  // from future to past midway and break the consistent order std::sort requires.
  const std::uint64_t now = now_seconds();
  std::sort(found.begin(), found.end(),
            [now](const SavesCopy& a, const SavesCopy& b) { return copy_is_newer(a, b, now); });
  return found;
}

SavesState read_saves_state(const SavesDirs& dirs) {
  SavesState state;
  for (const auto& folder : list_save_slots(dirs.first)) {
    if (auto slot = read_slot(folder)) state.slots.push_back(std::move(*slot));
  }
  // Newest first; slots with the same time keep the folder order of the walk, so the list does not
  // shuffle between reads.
  std::stable_sort(state.slots.begin(), state.slots.end(),
                   [](const SaveSlot& a, const SaveSlot& b) { return a.modified > b.modified; });
  state.copies = list_saves_copies(dirs.second);
  return state;
}

Json saves_state_json(const SavesState& state) {
  // Made an array up front, so that a state without slots still gives an empty list; the copies
  // are treated alike.
  Json slots = Json::array();
  for (const auto& slot : state.slots) {
    Json row = Json::object();
    row["name"] = slot.name;
    row["id"] = slot.id;
    row["bytes"] = slot.bytes;
    row["modified"] = slot.modified;
    slots.push_back(std::move(row));
  }
  Json copies = Json::array();
  for (const auto& copy : state.copies) {
    Json row = Json::object();
    row["id"] = copy.id;
    row["name"] = copy.name;
    row["automatic"] = copy.automatic;
    row["created"] = copy.created;
    row["slots"] = copy.slots;
    copies.push_back(std::move(row));
  }
  Json out = Json::object();
  out["slots"] = std::move(slots);
  out["copies"] = std::move(copies);
  return out;
}

}  // namespace pm
