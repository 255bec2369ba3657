#include "tasks/events.hpp"

#include <mutex>
#include <shared_mutex>

namespace pm {
namespace {

// Senders hold the lock shared while they are inside the sink, so a host that takes itself
// out (exclusively) can go away once that returns.
std::shared_mutex g_mutex;
EventSink* g_sink = nullptr;

class AppSink final : public EventSink {
 public:
  void emit(const std::string& name, const Json& payload) override {
    std::shared_lock lock(g_mutex);
    if (g_sink) g_sink->emit(name, payload);
  }
};

}  // namespace

EventSink& app_events() {
  static AppSink sink;
  return sink;
}

void set_app_event_sink(EventSink* sink) {
  std::unique_lock lock(g_mutex);
  g_sink = sink;
}

void emit_event(const std::string& name, const Json& payload) {
  try {
    app_events().emit(name, payload);
  } catch (...) {
    // Events are informative only.
  }
}

}  // namespace pm
