/*
 * Checks the text of the performance report, first from hand-filled inputs through
 * format_perf_report(), then through perf_report_text(), which collects its facts from a data
 * folder. The cases fix which source wins when several give a value, what stands in for a missing
 * one, and that personal values passed as the second argument are hidden.
 */
#include "report/perf_report.hpp"

#include <gtest/gtest.h>

#include "perf/history.hpp"
#include "support/data_folder.hpp"

namespace pm {
namespace {

TEST(PerfReport, NothingRecorded) {
  PerfReportInputs in;
  in.launcher_version = "2.0.0";
  in.build = "-";
  in.texture_room = 80;
  // An empty setting reads as "-" in the report, the same as one that is absent, such as the
  // picture here.
  in.settings = {{"PELLMAR_MENU_FSR_QUALITY", "quality"}, {"PELLMAR_MENU_FRAMEGEN", ""}};
  EXPECT_EQ(format_perf_report(in, {}),
            "## Version / Versi\u00f3n\n- - (launcher 2.0.0, build -)\n\n"
            "## PC / Equipo\n- (Analyse my PC was not run / no se us\u00f3 Analizar mi PC)\n\n"
            "## Mode / Modo\n- Picture -, FSR quality, frame generation -, mode -, texture room 80 "
            "%\n\n"
            "## Numbers / Cifras\n- (no session recorded yet / a\u00fan no hay sesiones)\n\n"
            "Measured by the PEllmar Morva launcher from the runtime's own log (median of 5-second "
            "windows; cutscene-like = few draws per frame). No paths or identifiers.\n");
}

TEST(PerfReport, RunAndPcFacts) {
  PerfReportInputs in;
  in.launcher_version = "2.0.0";
  // The tag of the last run wins over this one: the report names v2.1.0, not v9.9.9.
  in.configured_tag = "v9.9.9";
  in.build = "x86-64-v3";
  in.texture_room = 75;
  in.settings = {{"PELLMAR_MENU_PICTURE", "4k"}, {"PELLMAR_MENU_FRAMEGEN", "fsr"}};
  Session run;
  run.tag = "v2.1.0";
  run.mode = "stable";
  // An empty picture in the run still wins over the "4k" of the settings, so the line reads
  // "Picture ,". Only a value that was never set becomes "-", as with the FSR quality.
  run.picture = "";
  // The in-world rate stays unset, so its line shows "-" while the cutscene line shows 60.0.
  run.summary.light_fps = 60;
  // 55.25 is exact in binary and lies halfway between two one-decimal values; the report shows
  // 55.2, the even neighbour.
  run.summary.all_fps = 55.25;
  run.summary.minutes = 12;
  run.summary.long_frames = 3;
  run.summary.errors = 1;
  in.last_run = run;
  PcInfo pc;
  pc.gpu = "Card in C:\\Users\\ana\\gpu";
  pc.vram_mb = 16384;
  // An empty processor name is printed as it is, leaving two spaces before "(8/16)", whereas the
  // driver, never set, becomes "-".
  pc.cpu = "";
  pc.cores = 8;
  pc.threads = 16;
  pc.ram_mb = 32768;
  pc.width = 2560;
  pc.height = 1440;
  pc.refresh = 144;
  in.pc = pc;
  const std::string text = format_perf_report(in, {"ana"});
  for (const char* line :
       {"\n- v2.1.0 (launcher 2.0.0, build x86-64-v3)\n\n",
        "- GPU and driver / GPU y driver: Card in C:\\Users\\<hidden>\\gpu (16384 MB VRAM), "
        "driver -\n",
        "- CPU (cores/threads):  (8/16)\n", "- RAM / VRAM: 32768 MB / 16384 MB\n",
        "- Windows build: -\n", "- Monitor: 2560x1440 @ 144 Hz\n\n",
        "- Picture , FSR -, frame generation fsr, mode stable, texture room 75 %\n\n",
        "- In-world FPS (real) / FPS en juego (reales): -\n",
        "- Cutscenes FPS (cutscene-like windows) / FPS en cinem\u00e1ticas: 60.0\n",
        "- All played windows / Todo lo jugado: 55.2\n",
        "- Session length / Duraci\u00f3n de la sesi\u00f3n: 12.0 min\n",
        "- Frames over 100 ms / Fotogramas de m\u00e1s de 100 ms: 3\n",
        "- Log errors / Errores en el registro: 1\n\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
}

TEST(PerfReport, BuildOnlyForReleaseTags) {
  test::DataFolder data;
  const auto folder = data.install_version("v2.1.0", "");
  test::DataFolder::write_file(folder / "build-info.json", R"({"cpuTarget": "znver4"})");
  const auto hand = data.install_version("mine", "");
  // Both folders hold the same build file, so the name of the version alone decides whether its
  // processor target is reported: "mine" is not a release tag and gets "-".
  test::DataFolder::write_file(hand / "build-info.json", R"({"cpuTarget": "znver4"})");
  data.write_config(R"({"selected": "v2.1.0"})");
  // No session is recorded here, so the tag comes from the version selected in the config.
  EXPECT_TRUE(
      perf_report_text().starts_with("## Version / Versi\u00f3n\n- v2.1.0 (launcher "
                                     "2.0.0, build znver4)\n"));
  data.write_config(R"({"selected": "mine"})");
  EXPECT_TRUE(
      perf_report_text().starts_with("## Version / Versi\u00f3n\n- mine (launcher 2.0.0, "
                                     "build -)\n"));
}

}  // namespace
}  // namespace pm
