#pragma once
// What a shader preparation needs of the launch: the environment a start of the version would
// get, and a short fingerprint of every launch setting that changes the prepared shaders, so
// that an earlier preparation can be told stale.
#include <filesystem>
#include <string>
#include <string_view>

#include "launch/launch_env.hpp"
#include "state/config.hpp"

namespace pm {

struct LaunchFingerprint {
  EnvList env;              // as a start would get it
  std::string fingerprint;  // the set name, "+", 12 hexadecimal digits
};

// Never fails: an unreadable script gives an empty environment, adapters that cannot be
// listed give none.
LaunchFingerprint launch_settings_fingerprint(const Config& config,
                                              const std::filesystem::path& version_folder,
                                              std::string_view set_name);

}  // namespace pm
