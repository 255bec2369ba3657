#pragma once
// Progress of the long downloads and installs, sent to the page as events.
#include <cstdint>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace pm {

inline constexpr std::string_view kInstallProgressEvent = "install-progress";
inline constexpr std::string_view kLauncherProgressEvent = "launcher-progress";

struct ProgressEvent {
  std::string tag;
  std::string stage;  // "download", "extract" or "done"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

Json progress_json(const ProgressEvent& event);

// Sends the event to the page of every open window; a failure to deliver it is ignored.
void emit_progress(std::string_view event_name, const ProgressEvent& event);

}  // namespace pm
