#pragma once
// Progress of the long downloads and installs, sent to the page as events.
#include <cstdint>
#include <string>
#include <string_view>

#include "tasks/events.hpp"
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

// Sends the event through the sink; a failure to deliver it is ignored.
void emit_progress(EventSink& events, std::string_view event_name, const ProgressEvent& event);

}  // namespace pm
