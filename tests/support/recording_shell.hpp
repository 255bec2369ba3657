#pragma once
// A shell for tests: keeps every event sent to the page and counts window removals. While it
// lives it is the shell in use, so events sent from anywhere reach it.
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.hpp"

namespace pm::test {

class RecordingShell : public Shell {
 public:
  RecordingShell() { set_current_shell(this); }
  ~RecordingShell() override { set_current_shell(nullptr); }

  void send_event(const std::string& name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(name, payload);
  }
  MainWindow& main_window() override { return window_; }

  std::vector<std::pair<std::string, Json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // The payloads of one event name, in order.
  std::vector<Json> payloads(const std::string& name) const {
    std::vector<Json> out;
    for (const auto& [n, p] : events()) {
      if (n == name) out.push_back(p);
    }
    return out;
  }
  int destroyed() const { return window_.destroyed; }

 private:
  struct Window : MainWindow {
    std::atomic<int> closed{0}, destroyed{0};
    void close() override { ++closed; }
    void destroy() override { ++destroyed; }
  };
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
  Window window_;
};

}  // namespace pm::test
