#pragma once
// How feature code tells the page something (progress, a state change) without knowing the
// host: an event sink, and a cancellation token for long work.
#include <atomic>
#include <string>

#include "util/json.hpp"

namespace pm {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends a named event with its JSON payload to the page. Safe from any thread; a failure to
  // deliver it is not reported (nothing waits for an event).
  virtual void emit(const std::string& name, const Json& payload) = 0;
};

// The sink of the host in use, for work that runs outside a call (background work, watcher
// threads). Drops every event while no host has installed one.
EventSink& app_events();

// Installed by a host when it starts and cleared (nullptr) when it ends. Replacing it waits
// for events being sent through the old one, so a host may go once it has taken itself out.
void set_app_event_sink(EventSink* sink);

// Sends through app_events(); an exception from the host is swallowed.
void emit_event(const std::string& name, const Json& payload);

// Asked once, read by the long work at its checkpoints.
class CancelToken {
 public:
  void request() { requested_.store(true); }
  bool requested() const { return requested_.load(); }
  void reset() { requested_.store(false); }

 private:
  std::atomic<bool> requested_{false};
};

}  // namespace pm
