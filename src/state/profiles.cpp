/*
 * Builds the built-in profiles and converts profiles to and from JSON. One field table,
 * kProfileFields, drives the reader, the writer and the field numbers, so its order is part of the
 * stored format. Both public readers end in read_profile_map, which hands each entry to
 * read_profile; a parsed Json value is first turned into a node tree.
 */
#include "state/profiles.hpp"

#include <algorithm>

#include "state/config.hpp"
#include "state/record_reading.hpp"
#include "util/record_fields.hpp"

namespace pm {
namespace {

using reading::read_flag;
using reading::read_text;
using reading::read_text_map;
using reading::read_uint32;

// Null, written for an absent choice, reads back as absent: no HDR choice, no F10 choices.
void write_hdr_off(const Profile& p, std::string_view key, Json& object) {
  // False and absent must stay apart: false is a choice that applying copies, null is none.
  append_member(object, key, p.hdr_off ? Json(*p.hdr_off) : Json(nullptr));
}

void write_f10(const Profile& p, std::string_view key, Json& object) {
  // An empty map is written as an object and not as null, because it still counts as a choice.
  append_member(object, key, p.f10 ? map_to_json(*p.f10) : Json(nullptr));
}

// Stored order; the array form lists the values in this order too.
constexpr RecordField<Profile> kProfileFields[] = {
    {"settings", &read_member<&Profile::settings, read_text_map>, &write_map<&Profile::settings>},
    member_field<&Profile::texture_room, read_uint32>("texture_room"),
    member_field<&Profile::ray_tracing, read_flag>("ray_tracing"),
    member_field<&Profile::rt_chosen, read_flag>("rt_chosen"),
    member_field<&Profile::quality, read_text>("quality"),
    member_field<&Profile::frame_generator, read_text>("frame_generator"),
    {"hdr_off", &read_optional<&Profile::hdr_off, read_flag>, &write_hdr_off},
    member_field<&Profile::hdr_on, read_flag>("hdr_on"),
    {"f10", &read_optional<&Profile::f10, read_text_map>, &write_f10},
};

Result<Profile> read_profile(const JsonNode& n) {
  return read_record<Profile>(n, "Profile", kProfileFields);
}

}  // namespace

Profile make_builtin_profile(std::string picture, std::string fsr_quality, std::string anisotropy,
                             std::uint32_t texture_room, bool ray_tracing, std::string quality) {
  Profile p;
  // A key present with an empty value is still applied, unlike a missing key: "performance" sets
  // the anisotropy to the empty text.
  p.settings = {{"PELLMAR_MENU_PICTURE", std::move(picture)},
                {"PELLMAR_MENU_FSR_QUALITY", std::move(fsr_quality)},
                {"PELLMAR_MENU_FRAMEGEN", "2"},
                {"PELLMAR_ANISOTROPY", std::move(anisotropy)}};
  p.texture_room = texture_room;
  p.ray_tracing = ray_tracing;
  p.rt_chosen = ray_tracing;
  p.quality = std::move(quality);
  p.frame_generator = "fsr";
  // Holding false instead of nothing makes the profile carry an HDR choice. f10 is left absent, so
  // applying a built-in profile keeps the player's F10 choices.
  p.hdr_off = false;
  p.hdr_on = false;
  return p;
}

std::vector<std::pair<std::string, Profile>> builtin_profiles() {
  // The empty quality of "rt-pretty" matches neither value that applying accepts, so the
  // configured quality stays as it was.
  return {
      {"quality", make_builtin_profile("1080p-fsr", "quality", "16", 85, false, "quality")},
      {"performance",
       make_builtin_profile("series-s-fsr", "balanced", "", 80, false, "performance")},
      {"rt-pretty", make_builtin_profile("series-s-fsr", "quality", "16", 80, true, "")},
  };
}

std::optional<std::size_t> profile_field_index(std::string_view key) {
  // The number is the position in the table: "settings" is 0 and "f10" is 8. Moving a row changes
  // it.
  for (std::size_t i = 0; i < std::size(kProfileFields); ++i)
    if (kProfileFields[i].key == key) return i;
  return std::nullopt;
}

Json profile_to_json(const Profile& profile) {
  return write_record<Profile>(profile, kProfileFields);
}

Json profiles_to_json(const ProfileMap& profiles) {
  Json out = object_with_room(profiles.size());
  for (const auto& [name, profile] : profiles) append_member(out, name, profile_to_json(profile));
  return out;
}

Result<ProfileMap> read_profile_map(const JsonNode& value) {
  // An empty object gives an empty map; the limit on stored profiles is not checked here.
  if (value.kind != JsonNode::Kind::Object) return fail(type_error_text(value, "a map"));
  ProfileMap map;
  for (std::size_t i = 0; i < value.items.size(); ++i) {
    auto profile = read_profile(value.items[i]);
    // One bad profile fails the whole map, and the error does not add the profile's name.
    if (!profile) return fail(profile.error());
    map.insert_or_assign(value.keys[i], std::move(*profile));  // a repeated name keeps the later
  }
  return map;
}

Result<ProfileMap> deserialize_profiles_value(const Json& value) {
  // The conversion lets values from the page pass the same checks as the stored configuration.
  auto tree = json_node_from_value(value, kConfigJsonDepth);
  if (!tree) return fail(tree.error());
  return read_profile_map(*tree);
}

}  // namespace pm
