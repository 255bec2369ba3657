#pragma once
// The PC analysis: the PC facts, the recommendation for them and a short system check.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "perf/pc.hpp"
#include "util/json.hpp"

namespace pm {

struct Check {
  std::string code;  // "driver", "rebar", "hags", "gamemode", "disk" or "tables"
  bool ok = true;    // false only for a known fact that fails
  bool known = true;
  std::string fix;  // "fix." and the code

  bool operator==(const Check&) const = default;
};

// The first "."-separated number of a driver version, white space around it ignored.
std::optional<std::uint32_t> driver_major(std::string_view driver);

// `tables`: nothing when the selected version needs no tables file, else whether a good
// one is there.
std::vector<Check> system_checks(const PcInfo& pc, std::optional<bool> tables);

// Whether the selected version has a usable texture tables file; nothing when it needs none
// (not installed, or it brings its own).
std::optional<bool> selected_version_tables_state();

// pc, recommendation and checks, in that order.
Json pc_report_json(const PcInfo& pc, const std::vector<Check>& checks);

}  // namespace pm
