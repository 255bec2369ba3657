#pragma once
// The performance report: a short Markdown text in English and Spanish with the version and
// its build, the PC, the picture settings and the figures of the last recorded run.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "perf/history.hpp"
#include "perf/pc.hpp"
#include "state/settings.hpp"

namespace pm {

struct PerfReportInputs {
  std::string launcher_version;
  GameSettings settings;
  std::string configured_tag;
  std::string build = "-";  // the version's build target, or "-"
  std::optional<Session> last_run;
  std::optional<PcInfo> pc;
  std::uint32_t texture_room = 0;
};

// The report of these inputs, redacted with the values.
std::string format_perf_report(const PerfReportInputs& inputs,
                               const std::vector<std::string>& values);

// The report of what is stored now (configuration, game settings, history, pc.json), redacted
// with the personal values. Never fails.
std::string perf_report_text();

}  // namespace pm
