/*
 * Registers two callbacks with the preparation side: one forwards the readiness step, the other
 * computes the launch fingerprint and moves its environment and text into a PrepareFingerprint.
 * Installing them runs neither, so each call works on the arguments of that moment.
 */
#include "launch/launch_facts_source.hpp"

#include "launch/fingerprint.hpp"
#include "launch/readiness.hpp"
#include "prepare/launch_facts.hpp"

namespace pm {

void install_launch_facts() {
  LaunchFacts facts;
  facts.ensure_version_ready = [](const std::string& tag) { return ensure_version_ready(tag); };
  facts.launch_settings_fingerprint = [](const Config& config,
                                         const std::filesystem::path& version_dir,
                                         std::string_view experiment) {
    LaunchFingerprint start = launch_settings_fingerprint(config, version_dir, experiment);
    return PrepareFingerprint{std::move(start.env), std::move(start.fingerprint)};
  };
  set_launch_facts(std::move(facts));
}

}  // namespace pm
