#include "releases/progress.hpp"

namespace pm {

Json progress_json(const ProgressEvent& event) {
  Json payload = Json::object();
  payload["tag"] = event.tag;
  payload["stage"] = event.stage;
  payload["done"] = event.done;
  payload["total"] = event.total;
  return payload;
}

void emit_progress(EventSink& events, std::string_view event_name, const ProgressEvent& event) {
  try {
    events.emit(std::string(event_name), progress_json(event));
  } catch (...) {
    // Progress is informative only; nothing waits for it.
  }
}

}  // namespace pm
