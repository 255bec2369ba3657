#pragma once
// The two hosts of the page. Both hand every call to one command handler and refuse the
// shell operations the window's capability does not grant. The desktop host is the target
// system's own: its shell library (shell/gtk here) defines run_desktop_host(),
// display_available() and attach_parent_console().
#include <cstdint>
#include <iosfwd>

#include "config/app_context.hpp"
#include "shell/shell.hpp"
#include "util/result.hpp"

namespace pm {

struct HostOptions {
  CommandHandler handler;
  // Asked on every close request of the window; true lets the window close.
  CloseRequestHandler on_close_request;
};

// The desktop window, until it is gone. Fails with the reason when it cannot run (no
// display).
Status run_desktop_host(const AppContext& context, HostOptions options);

// The headless host on 127.0.0.1:PORT (0: any free port). Prints its one line to `announce`
// and serves until the window is destroyed. Fails with the reason when it cannot serve.
Status run_headless_host(const AppContext& context, HostOptions options, std::uint16_t port,
                         std::ostream& announce);

// True when a display is there to open the desktop window on.
bool display_available();

// Lets the output of a program that the system starts without a console (the Windows build
// is a windowed program) reach the console of whoever started it from one, so that --serve
// prints its line there. Output already going to a file or a pipe stays there; elsewhere it
// does nothing.
void attach_parent_console();

}  // namespace pm
