/*
 * Learns what a version's start script can take by looking for fixed marker substrings in its
 * text; the script is neither parsed nor run. The text comes from read_version_script_text, and
 * callers hand it to scan_script_switches for the feature flags or to script_memory_switches for
 * the memory sizes. Most flags combine a few substring tests, some of them with the names that
 * script_switch_list takes from the script's list. The feature flags go through a memo, so an
 * unchanged text is not searched again.
 */
#include "state/script_switches.hpp"

#include <algorithm>
#include <optional>

#include "platform/files.hpp"
#include "util/remembered.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

// Non-overlapping occurrences, counted from the start.
std::size_t count_occurrences(std::string_view text, std::string_view what) {
  std::size_t count = 0;
  // Each search resumes after the whole match, so "aa" is found once in "aaa". The searched text
  // must not be empty: the position would then never advance and the loop would not end.
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

Result<std::string> read_utf8_text(const fs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return bytes;
  if (!is_valid_utf8_remembered(*bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

std::string_view trim_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

bool is_switch_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

Result<std::string> read_version_script_text(const fs::path& folder) {
  const fs::path scripts = folder / "scripts";
  auto text = read_utf8_text(scripts / "PLAY_AMD.ps1");
  if (!text) return text;
  // The line feed keeps the last line of one file from joining the first line of the other, which
  // could form a marker that neither file holds.
  if (contains(*text, "ENV_AMD.ps1")) {
    if (auto env = read_utf8_text(scripts / "ENV_AMD.ps1")) {
      text->push_back('\n');
      text->append(*env);
    }
  }
  return text;
}

std::vector<std::string> script_switch_list(std::string_view script_text) {
  static constexpr std::string_view kOpening = "$k -in @(";
  std::vector<std::string> names;
  const std::size_t open = script_text.find(kOpening);
  if (open == std::string_view::npos) return names;
  const std::size_t start = open + kOpening.size();
  // The list ends at the first ")" after the opening, so a parenthesis inside it would cut it
  // short. With no ")" at all the answer is an empty list.
  const std::size_t close = script_text.find(')', start);
  if (close == std::string_view::npos) return names;
  std::string_view inner = script_text.substr(start, close - start);
  while (true) {
    const std::size_t comma = inner.find(',');
    // For the last piece `comma` is npos and substr takes all that remains, so it goes through the
    // same steps before the loop ends. From "'ULTRAWIDE', \"GPU_VENDOR\", 'x'" the first two names
    // are kept, and x is dropped for its lower case.
    std::string_view item = trim_unicode(inner.substr(0, comma));
    // Single quotes go first, then double ones. A name in double quotes around single ones keeps
    // its single quotes and is refused by is_switch_name.
    item = trim_char(trim_char(item, '\''), '"');
    if (is_switch_name(item)) names.emplace_back(item);
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  return names;
}

namespace {

ScriptSwitches scan_switches(bool self_contained, std::string_view text) {
  const std::vector<std::string> list = script_switch_list(text);
  const auto listed = [&](std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  // The needle has no closing quote, so it matches any message that begins with the parameter's
  // name, whatever text follows.
  const auto no_effect = [&](std::string_view parameter) {
    return contains(text, "$noEffect.Add(\"" + std::string(parameter));
  };
  // Matches one exact spelling: single quotes and one space on each side of -eq.
  const auto switch_test = [&](std::string_view name) {
    return contains(text, "$k -eq '" + std::string(name) + "'");
  };
  ScriptSwitches f;
  f.self_contained = self_contained;
  f.launcher_switches = contains(text, "PELLMAR_LAUNCHER_SWITCHES");
  const bool switches = f.launcher_switches;
  f.settings_in_game = self_contained && !contains(text, "$menuAllowed");
  // One mention can be the parameter's declaration alone, so a parameter counts as used from the
  // second mention on: a text with just "param($TextureRoomPercent)" counts 1 and sets the flag.
  f.texture_room_unused = self_contained && count_occurrences(text, "$TextureRoomPercent") <= 1;
  f.texture_reserve_unused =
      self_contained && (count_occurrences(text, "$TextureTargetReserveMB") <= 1 ||
                         no_effect("-TextureTargetReserveMB"));
  f.gpu_vendor_switch = switches && (listed("GPU_VENDOR") || switch_test("GPU_VENDOR"));
  // Unlike the flags around it, this one does not ask for the launcher_switches marker.
  f.frame_generator_key = listed("FRAME_GENERATOR");
  f.mfg_unlocker_supported = switches && (listed("MFG_UNLOCKER") || switch_test("MFG_UNLOCKER"));
  f.vehicle_auto_center_supported =
      switches && (listed("VEHICLE_AUTO_CENTER") || switch_test("VEHICLE_AUTO_CENTER"));
  // Three conditions together: the script tests REVERB_BYPASS, mentions $TextureProfile beyond a
  // first time, and does not report -TextureProfile as without effect.
  f.amd_nitidez_supported = switches && switch_test("REVERB_BYPASS") &&
                            count_occurrences(text, "$TextureProfile") >= 2 &&
                            !no_effect("-TextureProfile");
  f.picture_modes = contains(text, "MORVA-PICTURE-MODES");
  f.ultrawide_supported = switches && switch_test("ULTRAWIDE");
  f.f10_start = switches && contains(text, "PELLMAR_F10_START");
  return f;
}

}  // namespace

ScriptSwitches scan_script_switches(bool self_contained, std::string_view text) {
  // A function of the script's bytes alone, asked on every snapshot of the state: comparing
  // the bytes costs less than the searches through them.
  static auto* const memo = new RememberedLast<std::string, ScriptSwitches>[2];
  // One memo for each value of self_contained: the flag changes the result but is not part of the
  // remembered key, so a shared memo could answer with flags computed for the other route.
  return memo[self_contained ? 1 : 0].get(text,
                                          [&] { return scan_switches(self_contained, text); });
}

MemoryReach script_memory_switches(std::string_view text) {
  const bool v22_keep = contains(text, "$v22Keep");
  MemoryReach m;
  // Both halves are needed: the setting's name in quotes and the engine option that carries it on.
  m.card_budget = contains(text, "'CARD_BUDGET_MB'") && contains(text, "--card-budget");
  m.stream_budget = contains(text, "'STREAM_BUDGET_MB'") && contains(text, "--stream-budget");
  // Two spellings are accepted: the MORVA_ name, which counts only together with $v22Keep, or a
  // direct test of the plain name.
  m.kept_mips = (v22_keep && contains(text, "'MORVA_KEPT_MIPS_MB'")) ||
                contains(text, "$k -eq 'KEPT_MIPS_MB'");
  m.inflate_cache = (v22_keep && contains(text, "'MORVA_INFLATE_CACHE_MB'")) ||
                    contains(text, "$k -eq 'INFLATE_CACHE_MB'");
  return m;
}

}  // namespace pm
