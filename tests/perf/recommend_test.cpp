/*
 * Checks build_recommendation as a plain calculation: a PcInfo goes in, and a tier, picks with
 * reasons, notes and game settings come out, with no files or fakes involved. Video memory, cores
 * and main memory are varied around the limits. The helpers turn the lists into one line of text,
 * so order is checked along with content.
 */
#include "perf/recommend.hpp"

#include <gtest/gtest.h>

namespace pm {
namespace {

// The other facts keep their defaults, so a difference between cases can come only from these
// three numbers.
PcInfo machine(std::uint64_t vram_mb, std::uint32_t cores, std::uint64_t ram_mb) {
  PcInfo pc;
  pc.vram_mb = vram_mb;
  pc.cores = cores;
  pc.ram_mb = ram_mb;
  return pc;
}

// Ends each pick with a space, the last one too, which is why the expected texts below end in one.
// joined puts spaces only between entries.
std::string pick_text(const Recommendation& rec) {
  std::string out;
  for (const Pick& p : rec.picks) out += p.item + "=" + p.value + ":" + p.why + " ";
  return out;
}

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : " ") + s;
  return out;
}

TEST(Recommendation, MachineProfiles) {
  struct Case {
    PcInfo pc;
    std::string tier;
    std::string picks;
    std::string notes;
  };
  // Unknown video memory, given as 0, is treated like an 8 GB card and noted; unknown main memory
  // gives no note. 7679 MB falls in the low tier while 8176 is still an 8. At 5631 MB frame
  // generation is off and the room drops to 60. Four cores bring the processor note and, at 12288
  // MB, another reason for frame generation.
  const Case cases[] = {
      {machine(0, 6, 0), "8",
       "picture=series-s-fsr:why.picture.s fsr=quality:why.fsr.quality framegen=2:why.fg.on "
       "rt=off:why.rt.tight room=75:why.room.low ",
       "note.vram.unknown"},
      {machine(8176, 6, 32768), "8",
       "picture=series-s-fsr:why.picture.s fsr=quality:why.fsr.quality framegen=2:why.fg.on "
       "rt=off:why.rt.tight room=75:why.room.low ",
       "note.ram.32"},
      {machine(7679, 6, 16896), "low",
       "picture=series-s-fsr:why.picture.s fsr=balanced:why.fsr.balanced framegen=2:why.fg.on "
       "rt=off:why.rt.no room=65:why.room.low ",
       "note.ram.32"},
      {machine(5631, 4, 16384), "low",
       "picture=series-s-fsr:why.picture.s fsr=balanced:why.fsr.balanced framegen=0:why.fg.vram "
       "rt=off:why.rt.no room=60:why.room.low ",
       "note.cpu.limit note.ram.16"},
      {machine(12288, 4, 33280), "12",
       "picture=series-s-fsr:why.picture.s fsr=quality:why.fsr.quality framegen=2:why.fg.cpu "
       "rt=off:why.rt.optional room=80:why.room.full ",
       "note.cpu.limit"},
      {machine(16384, 8, 49152), "16",
       "picture=series-s-fsr:why.picture.s fsr=quality:why.fsr.quality framegen=2:why.fg.on "
       "rt=off:why.rt.optional room=80:why.room.full ",
       "note.try.x"},
      {machine(16384, 6, 0), "16",
       "picture=series-s-fsr:why.picture.s fsr=quality:why.fsr.quality framegen=2:why.fg.on "
       "rt=off:why.rt.optional room=80:why.room.full ",
       ""},
  };
  for (const Case& c : cases) {
    const Recommendation rec = build_recommendation(c.pc);
    const std::string name = std::to_string(c.pc.vram_mb) + " MB, " + std::to_string(c.pc.cores) +
                             " cores, " + std::to_string(c.pc.ram_mb) + " MB RAM";
    EXPECT_EQ(rec.tier, c.tier) << name;
    EXPECT_EQ(pick_text(rec), c.picks) << name;
    EXPECT_EQ(joined(rec.notes), c.notes) << name;
    // The room is the fifth pick, so the order of picks is fixed. The checks here also tie values
    // that are stored twice: a change to one copy alone fails.
    EXPECT_EQ(std::to_string(rec.texture_room), rec.picks[4].value) << name;
    EXPECT_EQ(rec.settings.at("PELLMAR_MENU_FRAMEGEN"), rec.framegen) << name;
    EXPECT_EQ(rec.settings.at("PELLMAR_MENU_FSR_QUALITY"), rec.fsr_quality) << name;
  }
}

TEST(Recommendation, MemoryNoteBoundaries) {
  // The limits lie 512 MB above the nominal sizes, as if memory were rounded to whole gibibytes:
  // 16895 still counts as 16, 16896 no longer does, and 33280 is past 32. Below 512 it rounds to
  // nothing and counts as unknown.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, ""},
      {511, ""},
      {512, "note.ram.16"},
      {16384, "note.ram.16"},
      {16895, "note.ram.16"},
      {16896, "note.ram.32"},
      {32768, "note.ram.32"},
      {33279, "note.ram.32"},
      {33280, ""},
  };
  for (const auto& [ram, note] : cases) {
    // This card and core count bring no note of their own, so whatever appears is about main
    // memory.
    EXPECT_EQ(joined(build_recommendation(machine(16384, 6, ram)).notes), note) << ram;
  }
}

TEST(Recommendation, JsonInItsOrder) {
  // Six cores with 49152 MB give no notes, while the eight-core machine above gets note.try.x.
  // Types differ by place: texture_room is a number and ray_tracing a boolean at the top, but both
  // are text among the picks.
  EXPECT_EQ(recommendation_json(build_recommendation(machine(16384, 6, 49152))).dump(),
            R"({"tier":"16","picture":"series-s-fsr","fsr_quality":"quality","framegen":"2",)"
            R"("ray_tracing":false,"texture_room":80,"settings":{"PELLMAR_ANISOTROPY":"16",)"
            R"("PELLMAR_FSR_VERSION":"","PELLMAR_MENU_FRAMEGEN":"2",)"
            R"("PELLMAR_MENU_FSR_QUALITY":"quality","PELLMAR_MENU_PICTURE":"series-s-fsr"},)"
            R"("picks":[{"item":"picture","value":"series-s-fsr","why":"why.picture.s"},)"
            R"({"item":"fsr","value":"quality","why":"why.fsr.quality"},)"
            R"({"item":"framegen","value":"2","why":"why.fg.on"},)"
            R"({"item":"rt","value":"off","why":"why.rt.optional"},)"
            R"({"item":"room","value":"80","why":"why.room.full"}],"notes":[]})");
}

}  // namespace
}  // namespace pm
