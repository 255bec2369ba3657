#include "prepare/launch_facts.hpp"

#include "state/versions.hpp"
#include "runtime/pwsh.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

LaunchFacts& facts() {
  static LaunchFacts installed;
  return installed;
}

Result<bool> stand_in_ready(const std::string& tag) {
  if (auto version = installed_version(tag); !version) return fail(version.error());
  if (!find_pwsh()) return fail("PowerShell 7 is required");
  // False means that nothing had to be made ready.
  return false;
}

PrepareFingerprint stand_in_fingerprint(const Config& config, const std::filesystem::path&,
                                       std::string_view experiment) {
  // The experiment is hashed after the configuration, so equal settings under two experiments get
  // different digits.
  const std::string settings =
      config_to_json(config).dump(-1, ' ', false, Json::error_handler_t::replace) + "\n" +
      std::string(experiment);
  return {{}, std::string(experiment) + "+" + sha256_hex(settings).substr(0, 12)};
}

}  // namespace

void set_launch_facts(LaunchFacts replacement) { facts() = std::move(replacement); }

Result<bool> prepare_version_ready(const std::string& tag) {
  if (facts().ensure_version_ready) return facts().ensure_version_ready(tag);
  return stand_in_ready(tag);
}

PrepareFingerprint prepare_launch_fingerprint(const Config& config,
                                              const std::filesystem::path& version_dir,
                                              std::string_view experiment) {
  if (facts().launch_settings_fingerprint) {
    return facts().launch_settings_fingerprint(config, version_dir, experiment);
  }
  return stand_in_fingerprint(config, version_dir, experiment);
}

}  // namespace pm
