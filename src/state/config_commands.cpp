/*
 * Handles two page commands that change the configuration: one saves the page's whole record, the
 * other moves the picture setting to a new default. Both work inside update_config, so their
 * decisions rest on the configuration loaded under its lock, and a failure returned from the
 * callback prevents the write. Saving passes the sent record through checked_config, which refuses
 * some values, corrects others and restores the fields the page may not change. The picture
 * command also updates the game settings, nested inside the configuration's lock.
 */
#include "state/config_commands.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "state/f10.hpp"
#include "state/settings.hpp"
#include "state/state.hpp"
#include "state/textures.hpp"
#include "state/versions.hpp"
#include "util/folder_text.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

bool one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Empty, unchanged, or an existing folder (links followed) named by an absolute path, the
// one kind a start can use.
bool game_dir_acceptable(const std::string& next, const std::string& stored) {
  // An unchanged folder passes without a look at the disk, so settings can still be saved while
  // its drive is unplugged.
  if (next.empty() || next == stored) return true;
  const auto folder = usable_game_dir(next);
  std::error_code ec;
  return folder && std::filesystem::is_directory(*folder, ec) && !ec;
}

}  // namespace

Status check_mb_range(std::string_view name, std::uint32_t value, std::uint32_t low,
                      std::uint32_t high) {
  // Zero passes ahead of the range test because it means automatic. With limits 256 and 4096, 256
  // is accepted and 200 is refused.
  if (value == 0 || (value >= low && value <= high)) return {};
  return fail(std::string(name) + ": " + std::to_string(value) + " MB is outside " +
              std::to_string(low) + "-" + std::to_string(high) + " MB (0 = automatic)");
}

bool experiment_name_has_bad_char(std::string_view name) {
  // The parameter is unsigned char so that bytes of non-ASCII letters compare as 128 and up and
  // are rejected. An empty name has no bad character.
  return std::any_of(name.begin(), name.end(), [](unsigned char c) {
    return !(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
             (c >= 'a' && c <= 'z'));
  });
}

Result<Config> checked_config(Config next, const Config& stored) {
  if (!next.selected.empty() && !is_release_tag(next.selected)) return fail("invalid version");
  if (!one_of(next.frame_generator, {"", "fsr", "off", "xess"}))
    return fail("invalid frame generator");
  if (!one_of(next.quality, {"", "quality", "performance"})) return fail("invalid quality");
  if (!one_of(next.gpu_vendor, {"", "AMD", "NVIDIA"})) return fail("invalid graphics card");
  if (!one_of(next.nv_frame_generation, {"", "off", "mfg", "fsr", "dlss"}))
    return fail("invalid frame generator");
  if (!one_of(next.vehicle_auto_center, {"", "on", "off", "auto"}))
    return fail("invalid vehicle camera setting");
  if (!one_of(next.ultrawide, {"", "on", "off"})) return fail("invalid ultrawide setting");
  if (auto bad = first_invalid_f10_entry(next.f10))
    return fail("invalid game menu option: " + bad->first);
  // When both flags arrive set, off wins, and the stored record never holds the contradiction.
  if (next.hdr_off) next.hdr_on = false;
  if (!one_of(next.amd_profile, {"", "nitidez"})) return fail("invalid AMD profile");
  if (next.experiment.size() > 40 || experiment_name_has_bad_char(next.experiment))
    return fail("invalid test mode");
  if (!one_of(next.cpu_build, {"", "generic", "znver2"})) return fail("invalid build");
  // These two are corrected, not refused: a room of 0 becomes 50 and 100 becomes 97. The reserve
  // has only an upper limit, so 0 is stored as 0 and the next load_config reads it as 3072.
  next.texture_room = std::clamp<std::uint32_t>(next.texture_room, 50, 97);
  next.texture_reserve_mb = std::min<std::uint32_t>(next.texture_reserve_mb, 8192);
  if (auto r = check_mb_range("kept textures", next.kept_mips_mb, 256, 4096); !r)
    return fail(r.error());
  if (auto r = check_mb_range("stream budget", next.stream_budget_mb, 1000, 16000); !r)
    return fail(r.error());
  if (auto r = check_mb_range("streaming RAM", next.inflate_cache_mb, 128, 2048); !r)
    return fail(r.error());
  // A stored folder is not refused again: a save must still go through for the player to
  // choose another one.
  if (next.game_dir != stored.game_dir) {
    if (auto plain = check_folder_text(next.game_dir); !plain) return fail(plain.error());
  }
  if (!game_dir_acceptable(next.game_dir, stored.game_dir))
    return fail("the game folder does not exist");
  // A new tables file that fails its test is swapped for the stored path without an error, so the
  // rest of the save still goes through. An empty path is accepted and clears the setting.
  if (next.tables_path != stored.tables_path && !next.tables_path.empty() &&
      !bcpack_tables_file_ok(next.tables_path))
    next.tables_path = stored.tables_path;
  // Worked out from the old and new selection, so whatever the page sent in this field is dropped.
  // The fields below are likewise taken from the stored record, since the page's copy may be older
  // than the last change to them.
  next.previous_engine = pick_previous_version(stored.selected, next.selected,
                                               stored.previous_engine, list_installed_versions());
  next.install_dir = stored.install_dir;
  next.rt_prepared = stored.rt_prepared;
  next.profiles = stored.profiles;
  next.defaults_round = stored.defaults_round;
  next.own_picture = stored.own_picture;
  return next;
}

Result<Json> save_config_command(const Args& args, const CallContext&) {
  // The dispatcher has read the argument with the configuration reader already.
  const Config& sent = args.record<Config>(0);
  // Checked against the stored file under its lock, so that a concurrent writer of
  // config.json (a profile, the install folder) is not silently undone.
  auto saved = update_config([&](Config& stored) -> Status {
    // `stored` is the freshly loaded record and also the one that will be written, so it is
    // replaced only after every check has passed.
    auto checked = checked_config(sent, stored);
    if (!checked) return fail(checked.error());
    stored = std::move(*checked);
    return {};
  });
  if (!saved) return fail(saved.error());
  return respond_state();
}

Result<Json> give_default_picture_command(const Args&, const CallContext&) {
  bool answer = false;
  auto given = update_config(
      [&](Config& config) -> Status {
        // A nonzero round means the move was already made. The record stays unchanged, so nothing
        // is written and the answer is false.
        if (config.defaults_round != 0) return {};
        // The settings change inside the configuration's: config.json's lock first.
        auto settings = update_game_settings(
            [&](GameSettings& settings) -> Status {
              const GameSettings as_read = settings;
              auto it = as_read.find("PELLMAR_MENU_PICTURE");
              const std::string picture = it == as_read.end() ? std::string() : it->second;
              std::string target;
              if (picture.empty() || picture == "1080p-to-1440p")
                target = "series-s-fsr";
              else if (picture == "series-s-fsr" || picture == "1080p-fsr")
                target = picture;
              // Any other picture leaves the target empty and the settings untouched, yet the
              // round is still marked. A picture already on one of the two kept values stays, and
              // only frame generation is set to "2".
              if (!target.empty()) {
                settings["PELLMAR_MENU_PICTURE"] = target;
                settings["PELLMAR_MENU_FRAMEGEN"] = "2";
              }
              // Settings that were empty before are filled in but still answer false.
              answer = settings != as_read && !as_read.empty();
              return {};
            },
            Rewrite::WhenChanged);
        // The round is marked only after the settings succeeded, so a failure here leaves it at 0
        // and a later call tries again.
        if (!settings) return settings;
        config.defaults_round = 1;
        return {};
      },
      Rewrite::WhenChanged);
  if (!given) return fail(given.error());
  return Json(answer);
}

}  // namespace pm
