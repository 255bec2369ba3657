/*
 * Runs apply_safe_mode over a table of environment lists and compares each result with the
 * expected list. The function edits the list it is given, so each row is copied first and the
 * table stays unchanged. Order is part of what is compared, because several rows are about where a
 * pair ends up.
 */
#include "launch/safemode.hpp"

#include <gtest/gtest.h>

namespace pm {
namespace {

// The text is compared character for character, so the order of these ten pairs matters as much as
// their values. Expected values put it last, after a semicolon when items of the user's own
// remain.
const std::string kOverrides =
    "frame_generation=off;frame_generator=fsr;upscaler=fsr;fsr_version=3.1;"
    "upscaler_mode=performance;ray_tracing=off;ray_reconstruction=off;"
    "texture_detail=1 level down;antilag2=off;reflex=off";

TEST(SafeMode, Rewrite) {
  struct Case {
    const char* name;
    EnvList before;
    EnvList after;
  };
  // In the third row "vsync" and the empty item have no equals sign and are dropped. "
  // upscaler=dlss" stays because its leading blank makes it a different key from "upscaler", and
  // "=x" stays because it has an equals sign. The switches value in the fourth row keeps its empty
  // items.
  const Case cases[] = {
      {"no F10 start: the ten overrides are added last",
       {{"PELLMAR_LAUNCHER_SWITCHES", "HDR=1"}, {"PELLMAR_NO_AUTO_DEPS", "1"}},
       {{"PELLMAR_LAUNCHER_SWITCHES", "HDR=1"},
        {"PELLMAR_NO_AUTO_DEPS", "1"},
        {"PELLMAR_F10_START", kOverrides}}},
      {"own choices of the same keys give way, others stay; the pair moves to the end",
       {{"PELLMAR_F10_START", "texture_detail=full;crowd_density=75%;upscaler=dlss"},
        {"PELLMAR_NO_AUTO_DEPS", "1"}},
       {{"PELLMAR_NO_AUTO_DEPS", "1"}, {"PELLMAR_F10_START", "crowd_density=75%;" + kOverrides}}},
      {"items without a key vanish; keys compare exactly",
       {{"PELLMAR_F10_START", "vsync;; upscaler=dlss;=x"}},
       {{"PELLMAR_F10_START", " upscaler=dlss;=x;" + kOverrides}}},
      {"XeSS frame generation is taken out everywhere",
       {{"MORVA_XESS_FG", "2"},
        {"PELLMAR_LAUNCHER_SWITCHES", "HDR=1;XESS_FG=2;RT=off;XESS_FGX=1;;"},
        {"MORVA_XESS_FG", "2"},
        {"OTHER", "x"}},
       {{"PELLMAR_LAUNCHER_SWITCHES", "HDR=1;RT=off;XESS_FGX=1;;"},
        {"OTHER", "x"},
        {"PELLMAR_F10_START", kOverrides}}},
      {"only the first F10 start is rewritten",
       {{"PELLMAR_F10_START", "vsync=on"}, {"PELLMAR_F10_START", "gamma=9"}},
       {{"PELLMAR_F10_START", "gamma=9"}, {"PELLMAR_F10_START", "vsync=on;" + kOverrides}}},
  };
  for (const Case& c : cases) {
    EnvList env = c.before;
    apply_safe_mode(env);
    EXPECT_EQ(env, c.after) << c.name;
  }
}

}  // namespace
}  // namespace pm
