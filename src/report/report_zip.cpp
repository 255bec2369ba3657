#include "report/report_zip.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "archive/zip_writer.hpp"
#include "perf/pc.hpp"
#include "platform/claimed_file.hpp"
#include "platform/file_attributes.hpp"
#include "platform/files.hpp"
#include "platform/folder_listing.hpp"
#include "platform/services.hpp"
#include "report/case_fold.hpp"
#include "report/perf_report.hpp"
#include "report/redact.hpp"
#include "report/report_names.hpp"
#include "state/config.hpp"
#include "state/paths.hpp"
#include "state/settings.hpp"
#include "storage/backup.hpp"
#include "util/ascii.hpp"
#include "util/json.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/text_lines.hpp"
#include "util/unicode_text.hpp"

namespace pm {

namespace {

namespace fs = std::filesystem;

// A plain file reached without a link: what a dump and every read log must be.
bool is_unlinked_file(const std::optional<PathAttributes>& attributes) {
  return attributes && !attributes->directory && !attributes->name_surrogate;
}

constexpr std::array<std::string_view, 8> kCrashWords = {
    "panicked",       "unhandled exception", "exception_",     "access violation",
    "device removed", "DEVICE_HUNG",         "DEVICE_REMOVED", "stall: no frame"};

bool has_crash_word(std::string_view line) {
  return std::any_of(kCrashWords.begin(), kCrashWords.end(),
                     [&](std::string_view w) { return line.find(w) != std::string_view::npos; });
}

// The personal values in the redaction's compared form, searched for in a dump. A dump is
// bytes: a value stands in it as UTF-8 or as UTF-16 little-endian (from an even or an odd
// byte), in any letter case and either form of its accents. So the dump is read those three
// ways, a piece at a time, each piece brought into the compared form; a value is found when it
// stands in one of them. Only a piece and the end of the one before it are held, whatever the
// size of the dump.
class DumpSearch {
 public:
  explicit DumpSearch(const std::vector<std::string>& values) {
    for (const std::string& value : values) {
      if (trim_unicode(value).size() < 4) continue;
      std::string needle = fold_text(value, nullptr).value_or(to_ascii_lower(value));
      if (needle.empty()) continue;
      longest_ = std::max(longest_, needle.size());
      for (std::size_t at = 0; at < needle.size();) {
        const CodePoint cp = decode_utf8_at(needle, at);
        alphabet_.push_back(cp.value);
        at += cp.length;
      }
      needles_.push_back(std::move(needle));
    }
    std::sort(alphabet_.begin(), alphabet_.end());
  }

  bool found_in(std::string_view dump) const {
    if (needles_.empty()) return false;
    return found_as(dump, Reading::Utf8, 0) || found_as(dump, Reading::Utf16, 0) ||
           found_as(dump, Reading::Utf16, 1);
  }

 private:
  enum class Reading { Utf8, Utf16 };
  // About this many bytes of text are folded at a time.
  static constexpr std::size_t kPiece = 1 << 18;

  // The character that the reading finds at `at` as the text holds it, and its length in the
  // dump. What reads as no character, and a character that cannot stand in a match, become a
  // NUL, which no personal value holds.
  struct Next {
    char32_t character;
    std::size_t length;
  };
  Next next_at(std::string_view dump, Reading reading, std::size_t at) const {
    if (reading == Reading::Utf8) {
      const std::size_t length = well_formed_length_at(dump, at);
      if (length == 0) return {0, 1};
      const char32_t c = decode_utf8_at(dump, at).value;
      return {length == 1 || can_match(c) ? c : 0, length};
    }
    const auto unit = [&](std::size_t i) {
      return static_cast<char32_t>(static_cast<unsigned char>(dump[i]) |
                                   static_cast<unsigned char>(dump[i + 1]) << 8);
    };
    const char32_t first = unit(at);
    if (first >= 0xD800 && first <= 0xDBFF && at + 4 <= dump.size()) {
      const char32_t second = unit(at + 2);
      if (second >= 0xDC00 && second <= 0xDFFF) {
        return {0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00), 4};
      }
    }
    if (first >= 0xD800 && first <= 0xDFFF) return {0, 2};
    return {first < 0x80 || can_match(first) ? first : 0, 2};
  }

  // The dump from `at` on as the reading decodes it, written as UTF-8: about kPiece bytes,
  // ending where the fold cuts the text (before a starter, or at a stream-safe break in a run
  // of marks, at most kMaxNonStarters marks on), so the piece folds as it would within the
  // whole and no piece grows much beyond kPiece. `cuts` reads on from the piece before. Gives
  // where the next piece starts.
  std::size_t read_piece(std::string_view dump, Reading reading, std::size_t at, FoldCuts& cuts,
                         std::string& text) const {
    text.clear();
    const std::size_t step = reading == Reading::Utf8 ? 1 : 2;
    while (at + step <= dump.size()) {
      const Next next = next_at(dump, reading, at);
      const FoldCuts before_it = cuts;
      if (cuts.before(next.character) != FoldCuts::Cut::None && text.size() >= kPiece) {
        cuts = before_it;  // the next piece reads it again
        break;
      }
      append_utf8(text, next.character);
      at += next.length;
    }
    return at;
  }

  // Whether a character beyond ASCII can stand in a match: its compared form is made of
  // characters of the values. One that cannot is read as a NUL, which folds at once; the
  // readings as UTF-16 of a dump's other bytes are mostly such characters. Known answers are
  // kept for the characters of the Basic Multilingual Plane.
  bool can_match(char32_t c) const {
    if (c > 0xFFFF) return true;
    if (known_.empty()) known_.assign(0x10000, 0);
    std::int8_t& known = known_[c];
    if (known == 0) {
      std::string text;
      append_utf8(text, c);
      const auto folded = fold_case_run(text, nullptr);
      bool inside = folded.has_value();
      for (std::size_t at = 0; inside && at < folded->size();) {
        const CodePoint cp = decode_utf8_at(*folded, at);
        inside = std::binary_search(alphabet_.begin(), alphabet_.end(), cp.value);
        at += cp.length;
      }
      known = inside ? 1 : -1;
    }
    return known > 0;
  }

  bool found_as(std::string_view dump, Reading reading, std::size_t at) const {
    std::string text;
    std::string window;  // the end of the folded piece before, then this folded piece
    FoldCuts cuts;
    while (at < dump.size()) {
      const std::size_t next = read_piece(dump, reading, at, cuts, text);
      if (next == at) break;
      at = next;
      const auto folded = fold_text(text, nullptr);
      window.append(folded ? *folded : to_ascii_lower(text));
      for (const std::string& needle : needles_) {
        if (window.find(needle) != std::string::npos) return true;
      }
      if (window.size() >= longest_) window.erase(0, window.size() - (longest_ - 1));
    }
    return false;
  }

  std::vector<std::string> needles_;
  std::size_t longest_ = 0;
  std::vector<char32_t> alphabet_;  // the characters of the needles, sorted
  mutable std::vector<std::int8_t> known_;
};

// A value's own bytes, in any ASCII letter case, as UTF-8 and as UTF-16 little-endian. The
// compared form can miss a value that stands there as it is: the fold puts the marks that
// follow its last letter in order with that letter's own accents.
bool holds_bytes_of_value(std::string_view dump, const std::vector<std::string>& values) {
  std::string lower;
  for (const std::string& value : values) {
    if (trim_unicode(value).size() < 4) continue;
    if (lower.empty()) lower = to_ascii_lower(dump);
    const std::string needle = to_ascii_lower(value);
    if (lower.find(needle) != std::string::npos) return true;
    if (lower.find(utf16le_bytes(needle)) != std::string::npos) return true;
  }
  return false;
}

struct DumpDecision {
  DumpStatus status = DumpStatus::NotAsked;
  std::string bytes;
};

DumpDecision decide_dump(const std::optional<fs::path>& path,
                         const std::vector<std::string>& values) {
  if (!path) return {};
  if (!is_unlinked_file(entry_attributes(*path))) return {DumpStatus::Missing, {}};
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(*path, ec);
  if (ec || size == 0) return {DumpStatus::Missing, {}};
  if (size > kDumpLimit) return {DumpStatus::TooBig, {}};
  auto bytes = read_whole_file(*path);
  if (!bytes) return {DumpStatus::Missing, {}};
  if (dump_holds_personal_value(*bytes, values)) return {DumpStatus::Personal, {}};
  return {DumpStatus::Included, std::move(*bytes)};
}

struct RunLog {
  std::string name;
  std::int64_t modified;
};

std::vector<ReportFile> run_log_candidates(const fs::path& folder) {
  std::vector<RunLog> runs;
  if (auto listing = list_folder(folder)) {
    for (const FolderEntry& entry : *listing) {
      // The name is joined to the folder again with other endings: it must spell the file.
      auto name = exact_utf8_of(entry.name);
      if (!name || !name->ends_with("-runtime.log")) continue;
      runs.push_back({std::move(*name), entry.modified});
    }
  }
  std::sort(runs.begin(), runs.end(), [](const RunLog& a, const RunLog& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.name > b.name;
  });
  if (runs.size() > 3) runs.resize(3);
  std::vector<ReportFile> candidates;
  for (const RunLog& run : runs) {
    for (const char* suffix : {"", ".stdout.log", ".launch.json", ".exit.json"}) {
      const std::string file = run.name + suffix;
      candidates.push_back({"logs/" + file, folder / path_from_utf8(file)});
    }
  }
  return candidates;
}

// The entry names of one archive, each given once. The redaction can make two names alike (two
// run logs named by ids, or by the player's name in two letter cases), and names that differ
// only in letter case, in the form of their accents or in their separators name one file where
// the archive is unpacked on Windows; they are compared in the redaction's compared form. A
// name already given gets " (2)", " (3)"… before its extension (a file name's last dot).
class EntryNames {
 public:
  std::string unique(const std::string& name) {
    if (given_.insert(key(name)).second) return name;
    const std::size_t file = name.rfind('/') + 1;  // 0 when the name has no folder
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot <= file) dot = name.size();
    for (std::size_t n = 2;; ++n) {
      std::string numbered =
          name.substr(0, dot) + " (" + std::to_string(n) + ")" + name.substr(dot);
      if (given_.insert(key(numbered)).second) return numbered;
    }
  }

 private:
  static std::string key(const std::string& name) {
    return fold_text(name, nullptr).value_or(to_ascii_lower(name));
  }
  std::set<std::string> given_;
};

// Keys in byte order at every level, as the report has always shown them.
nlohmann::json sorted_copy(const Json& value) {
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, member] : value.items()) out[key] = sorted_copy(member);
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& member : value) out.push_back(sorted_copy(member));
    return out;
  }
  return nlohmann::json(value);
}

// Where the UTF-16 little-endian units of the bytes start, when they are such text, as
// Windows PowerShell 5.1 redirects output and .NET's Encoding.Unicode and Unicode INI files
// write: after the byte order mark at the start of a whole file, or else where most pairs of
// bytes that hold anything are an ASCII character and a NUL, from an even or an odd byte (a tail
// of a file of odd size, or one whose mark was cut off). A NUL now and then in UTF-8 text, and a
// file padded with NULs, stay UTF-8. Nothing for other text.
std::optional<std::size_t> utf16le_start(std::string_view bytes, bool whole_file) {
  if (whole_file && bytes.starts_with("\xFF\xFE")) return 2;
  std::size_t wide[2] = {0, 0}, other[2] = {0, 0};
  for (std::size_t at = 0; at + 1 < bytes.size(); ++at) {
    const auto low = static_cast<unsigned char>(bytes[at]);
    const auto high = static_cast<unsigned char>(bytes[at + 1]);
    if (high != 0) {
      ++other[at % 2];
    } else if (low != 0 && low < 0x80) {
      ++wide[at % 2];
    }
  }
  const std::size_t start = wide[1] > wide[0] ? 1 : 0;
  if (wide[start] == 0 || wide[start] <= other[start]) return std::nullopt;
  return start;
}

}  // namespace

std::string utf16le_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  const auto put = [&](char32_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  };
  for (std::size_t at = 0; at < text.size();) {
    const CodePoint cp = decode_utf8_at(text, at);
    at += cp.length;
    if (cp.value < 0x10000) {
      put(cp.value);
    } else {
      put(0xD800 + ((cp.value - 0x10000) >> 10));
      put(0xDC00 + ((cp.value - 0x10000) & 0x3FF));
    }
  }
  return out;
}

bool dump_holds_personal_value(std::string_view dump, const std::vector<std::string>& values) {
  return holds_bytes_of_value(dump, values) || DumpSearch(values).found_in(dump);
}

std::string_view dump_status_word(DumpStatus status) {
  switch (status) {
    case DumpStatus::NotAsked:
      return "not_asked";
    case DumpStatus::Included:
      return "included";
    case DumpStatus::Missing:
      return "missing";
    case DumpStatus::TooBig:
      return "too_big";
    case DumpStatus::Personal:
      return "personal";
  }
  return "missing";
}

Result<std::pair<fs::path, fs::path>> game_crash_files() {
  auto data = launcher_data_dir();
  if (!data) return fail(data.error());
  const fs::path game = game_data_dir(*data);
  return std::pair{game / "crashes.log", game / "crash.dmp"};
}

Result<std::string> read_log_tail(const fs::path& path) {
  if (!is_unlinked_file(entry_attributes(path))) return fail("not a file");
  // The platform's reader refuses a FIFO or a device without waiting on it, and shares the log
  // so that the game may go on writing, rename or delete it meanwhile.
  auto read = read_file_tail(path, static_cast<std::size_t>(kLogTailBytes));
  if (!read) return fail(read.error());
  const std::string_view bytes = read->bytes;
  const auto units = utf16le_start(bytes, !read->cut);
  std::string text = units ? utf16le_to_utf8(bytes.substr(*units)) : utf8_or_windows1252(bytes);
  if (!read->cut) return text;
  const std::size_t feed = text.find('\n');
  if (feed == std::string::npos) return std::string();
  return text.substr(feed + 1);
}

std::string scrubbed_config_text() {
  const Config config = load_config();
  Json tree = config_to_json(config);
  if (!tree.is_object()) return {};
  // The two paths the maker reads as "set or not", and the other folder paths the same way:
  // none of them may name the player's folders.
  for (const char* key : {"game_dir", "tables_path", "install_dir", "linux_proton"}) {
    const bool always =
        std::string_view(key) == "game_dir" || std::string_view(key) == "tables_path";
    if (!always && !tree.contains(key)) continue;
    const auto it = tree.find(key);
    const bool set =
        it != tree.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
    tree[key] = set ? "<set>" : "";
  }
  tree["profiles"] = config.profiles.size();
  if (!to_compact_json(tree)) return {};
  return sorted_copy(tree).dump(2);
}

std::string crash_digest(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  for (const auto& [name, text] : entries) {
    std::vector<std::string_view> lines = text_lines(text);
    if (!name.ends_with(".exit.json")) {
      std::erase_if(lines, [](std::string_view line) { return !has_crash_word(line); });
      if (lines.size() > 80) lines.erase(lines.begin(), lines.end() - 80);
    }
    if (lines.empty()) continue;
    out += "== " + name + "\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += '\n';
      out += lines[i];
    }
    out += '\n';
  }
  if (out.empty()) return "Nothing about a crash found in the last runs.\n";
  return out;
}

Result<ReportWritten> write_report_zip(const fs::path& folder, const ReportInputs& inputs,
                                       const std::vector<std::string>& values,
                                       std::uint64_t unix_seconds) {
  DumpDecision dump = decide_dump(inputs.dump, values);

  std::vector<std::pair<std::string, std::string>> entries = {
      {"report.md", inputs.report_text},
      {"pc.json", inputs.pc_text},
      {"launcher-config.json", inputs.config_text},
  };
  std::vector<ReportFile> files = run_log_candidates(inputs.run_logs);
  files.insert(files.end(), inputs.fixed_rows.begin(), inputs.fixed_rows.end());
  for (const ReportFile& file : files) {
    if (auto text = read_log_tail(file.source))
      entries.emplace_back(file.zip_name, std::move(*text));
  }
  entries.emplace_back("crash.txt", crash_digest(entries));

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(os_error_text(ec));

  // The name is taken by creating the file exclusively, so two reports of the same second
  // cannot both pick it; the archive then replaces that empty file whole.
  auto path = claim_new_file(100, [&](std::size_t n) {
    return folder /
           ("BY MORVA Report " + std::to_string(unix_seconds) + "-" + std::to_string(n) + ".zip");
  });
  if (!path) return fail(path.error());
  if (!*path) return fail("too many reports at once");

  ZipWriter zip;
  EntryNames names;
  for (const auto& [name, text] : entries) {
    zip.add_bytes(names.unique(redact_text(name, values)), redact_text(text, values));
  }
  if (dump.status == DumpStatus::Included) {
    zip.add_bytes(names.unique("engine/crash.dmp"), std::move(dump.bytes));
  }
  if (auto written = zip.write(**path); !written) {
    fs::remove(**path, ec);
    return fail(written.error());
  }
  return ReportWritten{**path, dump.status};
}

Result<ReportWritten> build_report_zip(bool include_dump) {
  auto folder = reports_dir();
  if (!folder) return fail(folder.error());
  auto data = launcher_data_dir();
  if (!data) return fail(data.error());
  const PcInfo pc = probe_pc();
  if (launcher_dir()) (void)write_pc_json(pc);
  auto crash = game_crash_files();
  if (!crash) return fail(crash.error());

  ReportInputs inputs;
  inputs.report_text = perf_report_text();
  inputs.pc_text = serialize_pc_info(pc);
  inputs.config_text = scrubbed_config_text();
  auto logs = preload_logs_dir();
  if (!logs) return fail(logs.error());
  inputs.run_logs = *logs;
  auto launcher = launcher_dir();
  if (!launcher) return fail(launcher.error());
  auto settings = settings_file_path();
  if (!settings) return fail(settings.error());
  inputs.fixed_rows = {
      {"start-errors.txt", *launcher / "last-start-errors.txt"},
      {"settings/amd-settings.txt", *settings},
      {"settings/settings.ini", game_data_dir(*data) / "settings.ini"},
      {"engine/crashes.log", crash->first},
  };
  if (include_dump) inputs.dump = crash->second;
  const std::vector<std::string> values = personal_values();
  const std::int64_t now = services().clock->unix_now();
  return write_report_zip(*folder, inputs, values, now > 0 ? static_cast<std::uint64_t>(now) : 0);
}

}  // namespace pm
