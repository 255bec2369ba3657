/*
 * Turns the text of Linux system files into values without touching the file system. The
 * line-based readers for memory sizes, user folders and PCI names run through for_each_line and
 * gather results in variables their callbacks capture; the readers for ids and process entries
 * work on a single short text. Input that does not fit yields an empty optional, an error result
 * or a fallback name.
 */
#include "platform/posix/parsers.hpp"

#include <charconv>
#include <map>

namespace pm::posix {
namespace {

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Calls `line` for every line of the text.
template <class F>
void for_each_line(std::string_view text, F&& line) {
  // A final newline does not produce an extra empty line, and a last line without a newline is
  // still passed on. The callback cannot stop the loop, so a caller that has finished must ignore
  // the remaining lines itself.
  while (!text.empty()) {
    const auto end = text.find('\n');
    line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "1002  Name" at the start of the text: four hex digits, then at least one blank.
std::optional<std::pair<std::uint32_t, std::string_view>> id_and_name(std::string_view s) {
  // Six characters are the least that fit: four digits, a blank and one more. The check also keeps
  // the indexing below in range.
  if (s.size() < 6) return std::nullopt;
  for (int i = 0; i < 4; ++i) {
    if (!is_hex(s[i])) return std::nullopt;
  }
  if (s[4] != ' ' && s[4] != '\t') return std::nullopt;
  std::uint32_t id = 0;
  std::from_chars(s.data(), s.data() + 4, id, 16);
  return std::pair{id, trim(s.substr(4))};
}

std::string hex4(std::uint32_t v) {
  static const char* digits = "0123456789abcdef";
  std::string out(4, '0');
  // Digits are filled in from the right, four bits at a time, so 0x2f becomes "002f". Bits above
  // the low sixteen are dropped.
  for (int i = 3; i >= 0; --i, v >>= 4) out[i] = digits[v & 0xf];
  return out;
}

}  // namespace

Result<MemoryStatus> parse_meminfo(std::string_view text, bool strict_overcommit) {
  std::map<std::string, std::uint64_t, std::less<>> kb;
  for_each_line(text, [&](std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const auto rest = trim(line.substr(colon + 1));
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc()) return;
    // Every size line is in kB; a bare number (HugePages_Total) is a count we do not use.
    if (trim(std::string_view(ptr, rest.data() + rest.size() - ptr)) != "kB") return;
    kb[std::string(line.substr(0, colon))] = value;
  });
  // These three have no substitute, so a missing one fails the whole parse. Swap and the commit
  // limit may be absent.
  for (const char* needed : {"MemTotal", "MemAvailable", "Committed_AS"}) {
    if (!kb.contains(needed)) return fail(std::string("no ") + needed + " in /proc/meminfo");
  }
  MemoryStatus status;
  status.total_physical = kb["MemTotal"] * 1024;
  status.available_physical = kb["MemAvailable"] * 1024;
  status.commit_used = kb["Committed_AS"] * 1024;
  if (strict_overcommit && kb.contains("CommitLimit")) {
    status.commit_limit = kb["CommitLimit"] * 1024;
  } else {
    // Indexing a missing SwapTotal creates it as zero, which counts as no swap. With 1000 kB of
    // memory and 500 kB of swap the limit is 1500 * 1024 = 1536000 bytes. Strict mode also ends up
    // here when the text has no CommitLimit.
    status.commit_limit = (kb["MemTotal"] + kb["SwapTotal"]) * 1024;
  }
  return status;
}

std::optional<std::filesystem::path> parse_user_dirs(std::string_view text, std::string_view key,
                                                     std::optional<std::string_view> home) {
  // Only a usable value replaces this, so a later malformed or relative assignment leaves an
  // earlier good one in place.
  std::optional<std::filesystem::path> found;
  for_each_line(text, [&](std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() == '#') return;
    // The '=' must follow the key directly, otherwise a longer variable name that begins with the
    // key would match too. The size test comes first so that the index is valid.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') return;
    auto value = trim(line.substr(key.size() + 1));
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return;
    value = value.substr(1, value.size() - 2);
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // A backslash is dropped and the character after it taken literally, so \" gives a quote. A
      // lone backslash at the very end is kept.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      unescaped.push_back(value[i]);
    }
    // Requiring the slash keeps "$HOMEWORK" from matching. Cutting five characters leaves the
    // slash in place: with home "/home/u", "$HOME/Docs" becomes "/home/u/Docs".
    if (unescaped == "$HOME" || unescaped.starts_with("$HOME/")) {
      if (!home) return;
      found = std::filesystem::path(std::string(*home) + unescaped.substr(5));
    } else if (unescaped.starts_with('/')) {
      found = std::filesystem::path(unescaped);
    }
  });
  return found;
}

PciNames lookup_pci_names(std::string_view pci_ids, std::uint32_t vendor_id,
                          std::uint32_t device_id) {
  PciNames names;
  // Device lines belong to the vendor line above them, so they count only while in_vendor is set.
  // Once done is set, the remaining lines are passed over.
  bool in_vendor = false;
  bool done = false;
  for_each_line(pci_ids, [&](std::string_view line) {
    if (done || line.empty() || line.front() == '#') return;
    // This test must come before the single-tab one, which would otherwise take these lines for
    // devices.
    if (line.starts_with("\t\t")) return;  // subsystems
    if (line.front() == '\t') {
      if (!in_vendor) return;
      if (auto entry = id_and_name(line.substr(1)); entry && entry->first == device_id) {
        names.device = std::string(entry->second);
        done = true;
      }
      return;
    }
    // A new vendor, or the device class list that follows the vendors.
    if (in_vendor || line.starts_with("C ")) {
      // The vendor's block ended without the device: the vendor name stays set and the device name
      // stays empty.
      done = true;
      return;
    }
    if (auto entry = id_and_name(line); entry && entry->first == vendor_id) {
      names.vendor = std::string(entry->second);
      in_vendor = true;
    }
  });
  return names;
}

std::string pci_adapter_name(const PciNames& names, std::uint32_t vendor_id,
                             std::uint32_t device_id) {
  // A vendor name alone is not enough; without the device name the result is the numeric form.
  if (names.vendor && names.device) return *names.vendor + " " + *names.device;
  return "PCI " + hex4(vendor_id) + ":" + hex4(device_id);
}

std::optional<std::uint32_t> parse_hex_id(std::string_view text) {
  text = trim(text);
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  if (text.empty()) return std::nullopt;
  std::uint32_t id = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), id, 16);
  // The whole text must be hex digits that fit 32 bits. "0x1002\n" is trimmed, loses its prefix
  // and gives 4098, while "0x10 02" is refused.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return id;
}

std::optional<std::uint32_t> parse_stat_parent(std::string_view stat) {
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  auto rest = stat.substr(close + 1);  // " S 123 ..."
  // Positions 0 to 2 are blank, state letter, blank. For "7 (a) b) S 42 1" the rest is " S 42 1",
  // and dropping three characters leaves the parent, 42, at the front.
  if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') return std::nullopt;
  rest.remove_prefix(3);
  std::uint32_t parent = 0;
  const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  if (ec != std::errc()) return std::nullopt;
  return parent;
}

std::optional<char> parse_stat_state(std::string_view stat) {
  const auto close = stat.rfind(')');
  // The state letter stands two places after the last ')', and the bound keeps that index inside
  // the text.
  if (close == std::string_view::npos || close + 2 >= stat.size()) return std::nullopt;
  return stat[close + 2];
}

std::string process_image_name(std::string_view cmdline, std::string_view exe_target,
                               std::string_view comm) {
  const auto file_name = [](std::string_view path) {
    // Both separators count, so "C:\dir\app.exe" gives "app.exe".
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  };
  // Arguments in cmdline are separated by NUL bytes. Kernel threads have an empty cmdline, which
  // leads on to the executable link and then to comm.
  const auto argv0 = cmdline.substr(0, cmdline.find('\0'));
  if (auto name = file_name(argv0); !name.empty()) return std::string(name);
  // The kernel marks the link of a replaced or removed executable.
  if (exe_target.ends_with(" (deleted)")) exe_target.remove_suffix(10);
  if (auto name = file_name(exe_target); !name.empty()) return std::string(name);
  if (comm.ends_with('\n')) comm.remove_suffix(1);
  return std::string(comm);
}

}  // namespace pm::posix
