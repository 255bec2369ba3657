/*
 * Applies fixed thresholds to the facts of a PC and reads nothing else. Video memory is first
 * rounded to whole GiB, and that one number decides the tier, FSR quality, frame generation and
 * texture room. Cores and installed memory change only reasons and notes. The chosen values go
 * into both the picks and the settings, and a second function turns the finished record into JSON.
 */
#include "perf/recommend.hpp"

namespace pm {
namespace {

// The video memory in whole GiB; an unknown size counts as an 8 GiB card.
std::uint64_t size_class(std::uint64_t vram_mb) { return vram_mb == 0 ? 8 : (vram_mb + 512) >> 10; }

std::string tier_of(std::uint64_t d) {
  if (d >= 16) return "16";
  if (d >= 12) return "12";
  if (d >= 8) return "8";
  return "low";
}

std::uint32_t room_of(std::uint64_t d) {
  if (d < 6) return 60;
  if (d < 8) return 65;
  if (d < 12) return 75;
  return 80;
}

}  // namespace

Recommendation build_recommendation(const PcInfo& pc) {
  // Rounding to the nearest GiB keeps a card that reports slightly less in its class: 8188 MB
  // gives (8188 + 512) >> 10 = 8.
  const std::uint64_t d = size_class(pc.vram_mb);
  // A count of 0 is not taken as few cores.
  const bool few_cores = pc.cores >= 1 && pc.cores <= 4;

  Recommendation rec;
  rec.tier = tier_of(d);
  rec.picture = "series-s-fsr";
  rec.fsr_quality = d < 8 ? "balanced" : "quality";
  rec.framegen = d < 6 ? "0" : "2";
  rec.ray_tracing = false;
  rec.texture_room = room_of(d);

  std::string fg_why = "why.fg.on";
  // Low video memory is tested first, so its reason wins over few cores, which leave frame
  // generation at "2".
  if (rec.framegen == "0") {
    fg_why = "why.fg.vram";
  } else if (few_cores) {
    fg_why = "why.fg.cpu";
  }
  std::string rt_why = "why.rt.optional";
  if (d < 8) {
    rt_why = "why.rt.no";
  } else if (d < 12) {
    rt_why = "why.rt.tight";
  }
  rec.picks = {
      {"picture", rec.picture, "why.picture.s"},
      {"fsr", rec.fsr_quality, d < 8 ? "why.fsr.balanced" : "why.fsr.quality"},
      {"framegen", rec.framegen, fg_why},
      {"rt", "off", rt_why},
      {"room", std::to_string(rec.texture_room), d < 12 ? "why.room.low" : "why.room.full"},
  };

  if (few_cores) rec.notes.push_back("note.cpu.limit");
  // The added 512 rounds to whole GiB, so the ranges mean 1 to 16 and 17 to 32 GiB; 0 MB gives 512
  // and no note.
  const std::uint64_t r = pc.ram_mb + 512;
  if (r >= 1024 && r <= 17407) {
    rec.notes.push_back("note.ram.16");
  } else if (r >= 17408 && r <= 33791) {
    rec.notes.push_back("note.ram.32");
  }
  if (pc.vram_mb == 0) rec.notes.push_back("note.vram.unknown");
  if (d >= 16 && pc.cores >= 8) rec.notes.push_back("note.try.x");

  rec.settings = {
      {"PELLMAR_ANISOTROPY", "16"},
      {"PELLMAR_FSR_VERSION", ""},
      {"PELLMAR_MENU_FRAMEGEN", rec.framegen},
      {"PELLMAR_MENU_FSR_QUALITY", rec.fsr_quality},
      {"PELLMAR_MENU_PICTURE", rec.picture},
  };
  return rec;
}

Json recommendation_json(const Recommendation& rec) {
  Json settings = Json::object();
  for (const auto& [key, value] : rec.settings) settings[key] = value;
  Json picks = Json::array();
  for (const Pick& p : rec.picks) {
    Json pick = Json::object();
    pick["item"] = p.item;
    pick["value"] = p.value;
    pick["why"] = p.why;
    picks.push_back(std::move(pick));
  }
  Json j = Json::object();
  j["tier"] = rec.tier;
  j["picture"] = rec.picture;
  j["fsr_quality"] = rec.fsr_quality;
  j["framegen"] = rec.framegen;
  j["ray_tracing"] = rec.ray_tracing;
  j["texture_room"] = rec.texture_room;
  j["settings"] = std::move(settings);
  j["picks"] = std::move(picks);
  j["notes"] = rec.notes;
  return j;
}

}  // namespace pm
