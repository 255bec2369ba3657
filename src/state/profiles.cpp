#include "state/profiles.hpp"

#include <algorithm>

#include "state/config.hpp"
#include "state/f10.hpp"
#include "state/record_reading.hpp"
#include "state/settings.hpp"
#include "state/state.hpp"
#include "state/versions.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

using reading::read_flag;
using reading::read_text;
using reading::read_text_map;
using reading::read_uint32;

constexpr std::string_view kProfileFields[] = {"settings",  "texture_room", "ray_tracing",
                                               "rt_chosen", "quality",      "frame_generator",
                                               "hdr_off",   "hdr_on",       "f10"};
constexpr std::size_t kProfileFieldCount = std::size(kProfileFields);

Status read_profile_field(Profile& p, std::size_t index, const JsonNode& n) {
  auto store = [](auto& target, auto read) -> Status {
    if (!read) return fail(read.error());
    target = std::move(*read);
    return {};
  };
  switch (index) {
    case 0:
      return store(p.settings, read_text_map(n));
    case 1:
      return store(p.texture_room, read_uint32(n));
    case 2:
      return store(p.ray_tracing, read_flag(n));
    case 3:
      return store(p.rt_chosen, read_flag(n));
    case 4:
      return store(p.quality, read_text(n));
    case 5:
      return store(p.frame_generator, read_text(n));
    case 6:
      if (n.kind == JsonNode::Kind::Null) {
        p.hdr_off.reset();
        return {};
      }
      return store(p.hdr_off, read_flag(n));
    case 7:
      return store(p.hdr_on, read_flag(n));
    case 8:
      if (n.kind == JsonNode::Kind::Null) {
        p.f10.reset();
        return {};
      }
      return store(p.f10, read_text_map(n));
  }
  return {};
}

Result<Profile> read_profile(const JsonNode& n) {
  Profile profile;
  if (n.kind == JsonNode::Kind::Array) {
    if (n.items.size() > kProfileFieldCount)
      return fail("invalid length " + std::to_string(n.items.size()) +
                  ", expected fewer elements in array");
    for (std::size_t i = 0; i < n.items.size(); ++i)
      if (auto read = read_profile_field(profile, i, n.items[i]); !read) return fail(read.error());
    return profile;
  }
  if (n.kind != JsonNode::Kind::Object) return fail(type_error_text(n, "struct Profile"));
  bool seen[kProfileFieldCount] = {};
  for (std::size_t i = 0; i < n.items.size(); ++i) {
    const std::string& key = n.keys[i];
    auto index = profile_field_index(key);
    if (!index) continue;
    if (seen[*index]) return fail("duplicate field `" + key + "`");
    seen[*index] = true;
    if (auto read = read_profile_field(profile, *index, n.items[i]); !read)
      return fail(read.error());
  }
  return profile;
}

Json text_map_json(const TextMap& map) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

constexpr std::uint32_t clamp_texture_room(std::uint32_t room) {
  return room <= 50 ? 50 : room >= 97 ? 97 : room;
}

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
  if (name.empty() || !is_valid_utf8(name)) return false;
  if (trim_unicode(name) != name) return false;
  if (count_code_points(name) > 32) return false;
  if (has_control_char(name)) return false;
  return !is_builtin_name(name);
}

}  // namespace

Profile make_builtin_profile(std::string picture, std::string fsr_quality, std::string anisotropy,
                             std::uint32_t texture_room, bool ray_tracing, std::string quality) {
  Profile p;
  p.settings = {{"PELLMAR_MENU_PICTURE", std::move(picture)},
                {"PELLMAR_MENU_FSR_QUALITY", std::move(fsr_quality)},
                {"PELLMAR_MENU_FRAMEGEN", "2"},
                {"PELLMAR_ANISOTROPY", std::move(anisotropy)}};
  p.texture_room = texture_room;
  p.ray_tracing = ray_tracing;
  p.rt_chosen = ray_tracing;
  p.quality = std::move(quality);
  p.frame_generator = "fsr";
  p.hdr_off = false;
  p.hdr_on = false;
  return p;
}

std::vector<std::pair<std::string, Profile>> builtin_profiles() {
  return {
      {"quality", make_builtin_profile("1080p-fsr", "quality", "16", 85, false, "quality")},
      {"performance",
       make_builtin_profile("series-s-fsr", "balanced", "", 80, false, "performance")},
      {"rt-pretty", make_builtin_profile("series-s-fsr", "quality", "16", 80, true, "")},
  };
}

std::optional<std::size_t> profile_field_index(std::string_view key) {
  for (std::size_t i = 0; i < kProfileFieldCount; ++i)
    if (kProfileFields[i] == key) return i;
  return std::nullopt;
}

Json profile_to_json(const Profile& p) {
  Json out = Json::object();
  out["settings"] = text_map_json(p.settings);
  out["texture_room"] = p.texture_room;
  out["ray_tracing"] = p.ray_tracing;
  out["rt_chosen"] = p.rt_chosen;
  out["quality"] = p.quality;
  out["frame_generator"] = p.frame_generator;
  out["hdr_off"] = p.hdr_off ? Json(*p.hdr_off) : Json(nullptr);
  out["hdr_on"] = p.hdr_on;
  out["f10"] = p.f10 ? text_map_json(*p.f10) : Json(nullptr);
  return out;
}

Json profiles_to_json(const ProfileMap& profiles) {
  Json out = Json::object();
  for (const auto& [name, profile] : profiles) out[name] = profile_to_json(profile);
  return out;
}

Result<ProfileMap> read_profile_map(const JsonNode& value) {
  if (value.kind != JsonNode::Kind::Object) return fail(type_error_text(value, "a map"));
  ProfileMap map;
  for (std::size_t i = 0; i < value.items.size(); ++i) {
    auto profile = read_profile(value.items[i]);
    if (!profile) return fail(profile.error());
    map.insert_or_assign(value.keys[i], std::move(*profile));  // a repeated name keeps the later
  }
  return map;
}

Result<ProfileMap> deserialize_profiles_value(const Json& value) {
  auto tree = json_node_from_value(value, kConfigJsonDepth);
  if (!tree) return fail(tree.error());
  return read_profile_map(*tree);
}

Result<Json> apply_profile(std::string_view id) {
  {
    // config.json before amd-settings.txt, the order every holder of both takes them in.
    auto turn = lock_config_file();
    Config config = load_config();
    auto profile = find_profile(config, id);
    if (!profile) return fail("unknown profile");

    bool switches = false;
    if (auto features = installed_version_features(config.selected)) {
      if (features->settings_in_game && !features->launcher_switches)
        return fail("this version takes these settings only in the game's F1 menu");
      switches = features->launcher_switches;
    }

    {
      // The whole map read here is written back: a change made in between would be undone.
      auto settings_turn = lock_settings_file();
      GameSettings settings = read_game_settings();
      for (std::string_view key : kProfileKeys) {
        auto it = profile->settings.find(std::string(key));
        if (it != profile->settings.end()) settings[std::string(key)] = it->second;
      }
      if (auto written = write_game_settings(settings); !written) return fail(written.error());
    }

    config.texture_room = clamp_texture_room(profile->texture_room);
    config.ray_tracing = profile->ray_tracing;
    config.rt_chosen = profile->rt_chosen;
    if (switches) {
      if (profile->quality == "quality" || profile->quality == "performance")
        config.quality = profile->quality;
      const auto& fg = profile->frame_generator;
      if (fg == "fsr" || fg == "off" || fg == "xess") config.frame_generator = fg;
      if (profile->hdr_off) {
        config.hdr_off = *profile->hdr_off;
        config.hdr_on = profile->hdr_on && !*profile->hdr_off;
      }
      if (profile->f10) {
        TextMap kept;
        auto it = profile->f10->cbegin();
        while (auto entry = next_valid_f10_entry(it, profile->f10->cend()))
          kept.insert(std::move(*entry));
        config.f10 = std::move(kept);
      }
    }
    if (auto written = write_config(config); !written) return fail(written.error());
  }
  return respond_state();
}

Result<Json> save_profile(std::string_view name) {
  if (!valid_profile_name(name)) return fail("invalid profile name");
  {
    auto turn = lock_config_file();
    Config config = load_config();
    const std::string key(name);
    if (!config.profiles.contains(key) && config.profiles.size() >= kMaxStoredProfiles)
      return fail("too many profiles");
    const GameSettings settings = read_game_settings();
    Profile profile;
    for (std::string_view setting : kProfileKeys) {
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
    config.profiles.insert_or_assign(key, std::move(profile));
    if (auto written = write_config(config); !written) return fail(written.error());
  }
  return respond_state();
}

Result<Json> delete_profile(std::string_view name) {
  {
    auto turn = lock_config_file();
    Config config = load_config();
    config.profiles.erase(std::string(name));
    if (auto written = write_config(config); !written) return fail(written.error());
  }
  return respond_state();
}

}  // namespace pm
