#pragma once
// Launch profiles: a named set of picture and performance choices applied in one step. Three
// are built in; the player's own live in the configuration's `profiles` map.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"
#include "util/strict_json.hpp"

namespace pm {

using TextMap = std::map<std::string, std::string>;

struct Profile {
  TextMap settings;  // only the four profile keys are ever applied
  std::uint32_t texture_room = 0;
  bool ray_tracing = false;
  bool rt_chosen = false;
  std::string quality;
  std::string frame_generator;
  std::optional<bool> hdr_off;  // absent: the profile carries no HDR choice
  bool hdr_on = false;
  std::optional<TextMap> f10;  // absent: the profile carries no F10 choices

  bool operator==(const Profile&) const = default;
};

using ProfileMap = std::map<std::string, Profile>;

// The game settings keys a profile applies, in order.
inline constexpr std::string_view kProfileKeys[] = {"PELLMAR_MENU_PICTURE",
                                                    "PELLMAR_MENU_FSR_QUALITY",
                                                    "PELLMAR_MENU_FRAMEGEN", "PELLMAR_ANISOTROPY"};

inline constexpr std::size_t kMaxStoredProfiles = 20;

Profile make_builtin_profile(std::string picture, std::string fsr_quality, std::string anisotropy,
                             std::uint32_t texture_room, bool ray_tracing, std::string quality);
// "quality", "performance", "rt-pretty", built afresh on every call.
std::vector<std::pair<std::string, Profile>> builtin_profiles();

// The field number of a profile key; nothing for a key that is no field.
std::optional<std::size_t> profile_field_index(std::string_view key);

Json profile_to_json(const Profile& profile);
Json profiles_to_json(const ProfileMap& profiles);

// Both readers refuse a repeated field, a value of the wrong kind and a tenth array value;
// inside the maps (and among names) a repeated key keeps its later value.
Result<ProfileMap> read_profile_map(const JsonNode& value);
Result<ProfileMap> deserialize_profiles_value(const Json& value);

}  // namespace pm
