/*
 * Turns measured PC facts into pass, fail or unknown checks and packs them with a recommendation
 * into JSON. A missing fact travels as an empty optional through system_checks into check_of;
 * selected_version_tables_state yields an optional of the kind system_checks takes as tables.
 */
#include "perf/analysis.hpp"

#include <charconv>

#include "perf/recommend.hpp"
#include "state/config.hpp"
#include "state/gpu.hpp"
#include "state/textures.hpp"
#include "state/versions.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

constexpr std::uint32_t kCurrentDriverMajor = 32;
constexpr std::uint64_t kDiskNeededGb = 30;

// An unknown result gets ok true with known false, so a reader of ok alone sees no failure. fix is
// built first because code is moved from afterwards.
Check check_of(std::string code, std::optional<bool> passes) {
  Check c;
  c.fix = "fix." + code;
  c.code = std::move(code);
  c.known = passes.has_value();
  c.ok = passes.value_or(true);
  return c;
}

}  // namespace

// "32.0.15" and "+32" both give 32; "-32", "32a.1" and an empty first part give nothing, as does
// 4294967296, which overflows 32 bits.
std::optional<std::uint32_t> driver_major(std::string_view driver) {
  std::string_view first = driver.substr(0, driver.find('.'));
  first = trim_unicode(first);
  if (first.starts_with('+')) first.remove_prefix(1);
  if (first.empty()) return std::nullopt;
  for (const char c : first) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), value);
  if (ec != std::errc() || end != first.data() + first.size()) return std::nullopt;
  return value;
}

std::vector<Check> system_checks(const PcInfo& pc, std::optional<bool> tables) {
  std::optional<bool> driver;
  // Other vendors' drivers stay unknown, since the version floor is applied to these two only.
  if (pc.gpu_vendor == kAmdVendorId || pc.gpu_vendor == kNvidiaVendorId) {
    if (auto major = driver_major(pc.driver)) driver = *major >= kCurrentDriverMajor;
  }
  std::optional<bool> disk;
  if (pc.free_disk_gb) disk = *pc.free_disk_gb >= kDiskNeededGb;

  std::vector<Check> checks = {
      check_of("driver", driver),         check_of("rebar", pc.rebar), check_of("hags", pc.hags),
      check_of("gamemode", pc.game_mode), check_of("disk", disk),
  };
  // An empty tables drops the row entirely, unlike the five above, which still appear when
  // unknown.
  if (tables) checks.push_back(check_of("tables", *tables));
  return checks;
}

std::optional<bool> selected_version_tables_state() {
  const Config config = load_config();
  const auto features = installed_version_features(config.selected);
  // No tables check applies in these cases; past this point a missing file counts as a failure,
  // not as unknown.
  if (!features || features->self_contained) return std::nullopt;
  const auto file = bcpack_tables_path(config.tables_path);
  return file && bcpack_tables_file_ok(*file);
}

Json pc_report_json(const PcInfo& pc, const std::vector<Check>& checks) {
  Json list = Json::array();
  for (const Check& c : checks) {
    Json j = Json::object();
    j["code"] = c.code;
    j["ok"] = c.ok;
    j["known"] = c.known;
    j["fix"] = c.fix;
    list.push_back(std::move(j));
  }
  Json report = Json::object();
  report["pc"] = pc_info_json(pc);
  report["recommendation"] = recommendation_json(build_recommendation(pc));
  report["checks"] = std::move(list);
  return report;
}

}  // namespace pm
