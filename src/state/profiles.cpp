#include "state/profiles.hpp"

#include <algorithm>

#include "state/config.hpp"
#include "state/record_reading.hpp"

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

}  // namespace pm
