#pragma once
// What the command bodies and start-up see of the shell that hosts the page: events to the
// page, the one window "main", and the calls the page makes. Two hosts implement it: the
// desktop window (GTK + WebKitGTK) and the headless loopback host (--serve).
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "commands/command_call.hpp"
#include "tasks/call.hpp"
#include "util/json.hpp"

namespace pm {

// Decides whether a close request of the window goes ahead. Answering false keeps the window
// open; the handler may destroy it later.
using CloseRequestHandler = std::function<bool()>;

class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual std::string label() const { return "main"; }
  // Raises a close request, which the close-request handler may refuse.
  virtual void close() = 0;
  // Removes the window without a close request; the event loop then ends.
  virtual void destroy() = 0;
};

class Shell : public CallHost {
 public:
  Shell();
  virtual ~Shell();
  // Sends a named event with its JSON payload to the page. Safe from any thread.
  virtual void send_event(const std::string& name, const Json& payload) = 0;
  void emit(const std::string& name, const Json& payload) override { send_event(name, payload); }
  virtual MainWindow& main_window() = 0;
  void end_application() override { main_window().destroy(); }

  // The main window for a thread that may outlive the host (the close guard's waiter): once
  // the host has ended, its close and destroy do nothing.
  std::shared_ptr<MainWindow> window_handle();

  struct WindowLink;

 protected:
  // Called first by a host's destructor: the handles given out no longer reach the window.
  void end_window_handles();

 private:
  std::shared_ptr<WindowLink> link_;
};

// The handler every page call goes to; answers false when it does not know the name, and the
// host then answers "Command {} not found".
using CommandHandler = std::function<bool(CommandCall)>;

// The shell in use, for bodies that run outside a call (background work, watcher threads).
// Nothing while no host runs (tests without a shell). Replacing it waits for events being
// sent through the old one, so a host may go once it has taken itself out.
Shell* current_shell();
void set_current_shell(Shell* shell);

// Sends an event through the shell in use; does nothing when there is none.
void send_event(const std::string& name, const Json& payload);

}  // namespace pm
