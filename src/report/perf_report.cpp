/*
 * Writes the performance report in two steps: perf_report_text gathers the stored state into
 * PerfReportInputs, and format_perf_report turns such inputs into text. The sections are appended
 * to one string in a fixed order, each ending in a blank line that keeps the next Markdown heading
 * apart. Missing facts become "-" or a bilingual note, so a report comes out even with no PC data
 * and no session. Redaction runs once, over the finished text.
 */
#include "report/perf_report.hpp"

#include <cstdio>
#include <initializer_list>
#include <string_view>

#include "report/redact.hpp"
#include "state/config.hpp"
#include "state/version_tags.hpp"
#include "state/versions.hpp"

namespace pm {

namespace {

std::string or_dash(const std::string& text) { return text.empty() ? "-" : text; }

// An absent key and a key stored with an empty value both give "-".
std::string setting_or_dash(const GameSettings& settings, const char* key) {
  auto it = settings.find(key);
  return it == settings.end() ? "-" : or_dash(it->second);
}

// snprintf writes at most 63 characters and the ending null, so an enormous figure is cut and
// cannot overrun the buffer.
std::string one_decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The template with each "{}" replaced by the next value.
std::string filled(std::string_view pattern, std::initializer_list<std::string> values) {
  std::string out;
  auto value = values.begin();
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    // Inserted values are not scanned again, so a "{}" inside a GPU name stays as it is. With too
    // few values the remaining "{}" are kept; surplus values are ignored. For example, "{}x{}"
    // with 1920 and 1080 gives "1920x1080".
    if (pattern.substr(at, 2) == "{}" && value != values.end()) {
      out += *value++;
      // Skips the closing brace; the loop's own step passes the opening one.
      ++at;
    } else {
      out.push_back(pattern[at]);
    }
  }
  return out;
}

std::string num(std::uint64_t value) { return std::to_string(value); }

// A measured zero prints as "0.0"; only an absent figure gives "-".
std::string figure(const std::optional<double>& value) { return value ? one_decimal(*value) : "-"; }

void append_pc(std::string& out, const std::optional<PcInfo>& pc) {
  if (!pc) {
    out += "- (Analyse my PC was not run / no se us\u00f3 Analizar mi PC)\n\n";
    return;
  }
  out += filled("- GPU and driver / GPU y driver: {} ({} MB VRAM), driver {}\n",
                {pc->gpu, num(pc->vram_mb), or_dash(pc->driver)});
  out += filled("- CPU (cores/threads): {} ({}/{})\n", {pc->cpu, num(pc->cores), num(pc->threads)});
  out += filled("- RAM / VRAM: {} MB / {} MB\n", {num(pc->ram_mb), num(pc->vram_mb)});
  out += filled("- Windows build: {}\n", {or_dash(pc->windows_build)});
  out +=
      filled("- Monitor: {}x{} @ {} Hz\n\n", {num(pc->width), num(pc->height), num(pc->refresh)});
}

void append_numbers(std::string& out, const std::optional<Session>& run) {
  if (!run) {
    out += "- (no session recorded yet / a\u00fan no hay sesiones)\n\n";
    return;
  }
  const Summary& s = run->summary;
  out += filled("- In-world FPS (real) / FPS en juego (reales): {}\n", {figure(s.world_fps)});
  out += filled("- Cutscenes FPS (cutscene-like windows) / FPS en cinem\u00e1ticas: {}\n",
                {figure(s.light_fps)});
  out += filled("- All played windows / Todo lo jugado: {}\n", {figure(s.all_fps)});
  out += filled("- Session length / Duraci\u00f3n de la sesi\u00f3n: {} min\n",
                {one_decimal(s.minutes)});
  out +=
      filled("- Frames over 100 ms / Fotogramas de m\u00e1s de 100 ms: {}\n", {num(s.long_frames)});
  out += filled("- Log errors / Errores en el registro: {}\n\n", {num(s.errors)});
}

}  // namespace

std::string format_perf_report(const PerfReportInputs& in, const std::vector<std::string>& values) {
  // A recorded run takes precedence over the configuration for tag and picture, so that they
  // describe the run whose figures are printed below.
  const std::string tag = in.last_run ? in.last_run->tag : or_dash(in.configured_tag);
  const std::string picture =
      in.last_run ? in.last_run->picture : setting_or_dash(in.settings, "PELLMAR_MENU_PICTURE");
  const std::string mode = in.last_run ? in.last_run->mode : "-";

  std::string out = "## Version / Versi\u00f3n\n";
  out += filled("- {} (launcher {}, build {})\n\n", {tag, in.launcher_version, in.build});
  out += "## PC / Equipo\n";
  append_pc(out, in.pc);
  out += "## Mode / Modo\n";
  out +=
      filled("- Picture {}, FSR {}, frame generation {}, mode {}, texture room {} %\n\n",
             {picture, setting_or_dash(in.settings, "PELLMAR_MENU_FSR_QUALITY"),
              setting_or_dash(in.settings, "PELLMAR_MENU_FRAMEGEN"), mode, num(in.texture_room)});
  out += "## Numbers / Cifras\n";
  append_numbers(out, in.last_run);
  out +=
      "Measured by the PEllmar Morva launcher from the runtime's own log (median of 5-second "
      "windows; cutscene-like = few draws per frame). No paths or identifiers.\n";
  // Redacting last covers the values from every input, whichever section they landed in.
  return redact_text(out, values);
}

std::string perf_report_text() {
  const Config config = load_config();
  const std::vector<Session> history = load_history();
  PerfReportInputs in;
  in.launcher_version = std::string(kLauncherVersionText);
  in.settings = read_game_settings();
  in.configured_tag = config.selected;
  // back() is undefined on an empty vector, hence the check; without a run the configured tag is
  // used.
  if (!history.empty()) in.last_run = history.back();
  in.pc = read_pc_json();
  in.texture_room = config.texture_room;
  // The same choice of tag as in format_perf_report, so the build belongs to the version printed
  // beside it.
  const std::string& tag = in.last_run ? in.last_run->tag : config.selected;
  // If the tag is no release, or its folder or target is not found, build keeps its default "-".
  if (is_release_tag(tag)) {
    if (auto folder = version_dir(tag)) {
      if (auto target = version_cpu_target(*folder)) in.build = *target;
    }
  }
  return format_perf_report(in, personal_values());
}

}  // namespace pm
