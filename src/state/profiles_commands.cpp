/*
 * Applies, saves and deletes launch profiles. Each command changes the configuration inside an
 * update_config callback, turns a failure into the command's error and otherwise answers with the
 * State made after the update. Applying also writes the game settings, from within that callback,
 * and does so before it touches the configuration's fields. Saving copies the same choices the
 * other way.
 */
#include "state/profiles_commands.hpp"

#include "state/config.hpp"
#include "state/f10.hpp"
#include "state/profiles.hpp"
#include "state/settings.hpp"
#include "state/state.hpp"
#include "state/versions.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

// Keeps the value within 50 to 97: 40 becomes 50, 85 stays, 120 becomes 97.
constexpr std::uint32_t clamp_texture_room(std::uint32_t room) {
  return room <= 50 ? 50 : room >= 97 ? 97 : room;
}

// Built-in profiles are searched first, so a stored one of the same name is not reached. The
// result is a copy, independent of the configuration being changed.
std::optional<Profile> find_profile(const Config& config, std::string_view id) {
  for (auto& [name, profile] : builtin_profiles())
    if (name == id) return std::move(profile);
  auto it = config.profiles.find(std::string(id));
  if (it != config.profiles.end()) return it->second;
  return std::nullopt;
}

bool is_builtin_name(std::string_view name) {
  for (const auto& [builtin, profile] : builtin_profiles())
    if (builtin == name) return true;
  return false;
}

bool valid_profile_name(std::string_view name) {
  // Validity is tested first because the later checks read the name as UTF-8. The length limit
  // counts code points: 32 two-byte letters, 64 bytes, still fit.
  if (name.empty() || !is_valid_utf8(name)) return false;
  if (trim_unicode(name) != name) return false;
  if (count_code_points(name) > 32) return false;
  if (has_control_char(name)) return false;
  return !is_builtin_name(name);
}

}  // namespace

Result<Json> apply_profile_command(const Args& args, const CallContext&) {
  const std::string& id = args.text(0);
  auto applied = update_config([&](Config& config) -> Status {
    auto profile = find_profile(config, id);
    if (!profile) return fail("unknown profile");

    // Stays false when the selected version's features are not known; the quality, frame
    // generator, HDR and F10 choices are then skipped.
    bool switches = false;
    if (auto features = installed_version_features(config.selected)) {
      // Refused before the game settings are written, so this failure leaves them untouched.
      if (features->settings_in_game && !features->launcher_switches)
        return fail("this version takes these settings only in the game's F1 menu");
      switches = features->launcher_switches;
    }

    // config.json's lock is held already: the order every holder of both takes them in.
    auto settings = update_game_settings([&](GameSettings& settings) -> Status {
      // Other keys in a stored profile are ignored, and a key the profile lacks leaves the game's
      // setting alone.
      for (std::string_view key : kProfileKeys) {
        auto it = profile->settings.find(std::string(key));
        if (it != profile->settings.end()) settings[std::string(key)] = it->second;
      }
      return {};
    });
    if (!settings) return settings;

    // A stored profile may hold any 32-bit number here, so the range is enforced on applying.
    config.texture_room = clamp_texture_room(profile->texture_room);
    config.ray_tracing = profile->ray_tracing;
    config.rt_chosen = profile->rt_chosen;
    if (switches) {
      // An unlisted text keeps the configured value and is no error; the frame generator below
      // works the same way.
      if (profile->quality == "quality" || profile->quality == "performance")
        config.quality = profile->quality;
      const auto& fg = profile->frame_generator;
      if (fg == "fsr" || fg == "off" || fg == "xess") config.frame_generator = fg;
      if (profile->hdr_off) {
        config.hdr_off = *profile->hdr_off;
        // Off wins over on: a profile with both set ends with hdr_off true and hdr_on false.
        config.hdr_on = profile->hdr_on && !*profile->hdr_off;
      }
      if (profile->f10) {
        // The valid entries replace the earlier F10 choices as a whole; the two sets are not
        // merged.
        TextMap kept;
        auto it = profile->f10->cbegin();
        while (auto entry = next_valid_f10_entry(it, profile->f10->cend()))
          kept.insert(std::move(*entry));
        config.f10 = std::move(kept);
      }
    }
    return {};
  });
  if (!applied) return fail(applied.error());
  return respond_state();
}

Result<Json> save_profile_command(const Args& args, const CallContext&) {
  const std::string& name = args.text(0);
  if (!valid_profile_name(name)) return fail("invalid profile name");
  auto saved = update_config([&](Config& config) -> Status {
    // The limit holds only for new names: with 20 stored, saving over one of them works and a 21st
    // is refused.
    if (!config.profiles.contains(name) && config.profiles.size() >= kMaxStoredProfiles)
      return fail("too many profiles");
    const GameSettings settings = read_game_settings();
    Profile profile;
    for (std::string_view setting : kProfileKeys) {
      // A setting the game file lacks stays out of the profile, so applying it later will not
      // touch that setting.
      auto it = settings.find(std::string(setting));
      if (it != settings.end()) profile.settings.insert(*it);
    }
    profile.texture_room = config.texture_room;
    profile.ray_tracing = config.ray_tracing;
    profile.rt_chosen = config.rt_chosen;
    profile.quality = config.quality;
    profile.frame_generator = config.frame_generator;
    profile.hdr_off = config.hdr_off;
    profile.hdr_on = config.hdr_on;
    profile.f10 = config.f10;
    config.profiles.insert_or_assign(name, std::move(profile));
    return {};
  });
  if (!saved) return fail(saved.error());
  return respond_state();
}

Result<Json> delete_profile_command(const Args& args, const CallContext&) {
  const std::string& name = args.text(0);
  auto deleted = update_config([&](Config& config) -> Status {
    // Only the stored map is touched, so a built-in name does not remove the built-in profile.
    config.profiles.erase(name);
    return {};
  });
  if (!deleted) return fail(deleted.error());
  return respond_state();
}

}  // namespace pm
