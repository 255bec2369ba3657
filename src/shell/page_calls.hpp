#pragma once
// How a desktop host hands on one call of its page, whatever carried it in: the same
// refusals and the same routing to the shell's operations and the application's commands
// in every host.
#include <functional>
#include <memory>
#include <string>

#include "shell/page_protocol.hpp"
#include "shell/shell.hpp"

namespace pm {

// Runs one shell operation the window's capability grants.
using ShellOperation = std::function<void(const std::string& key, const Json& args,
                                          std::shared_ptr<Responder> responder)>;

// A shell operation goes to `operation`, a command to `handler` (from `host`). A call without
// a name, of another kind, not granted by the capability, of a shell operation whose
// arguments are raw text or of a command the handler does not know is answered here with its
// error.
void route_page_call(PageCall call, const std::shared_ptr<Responder>& responder,
                     const CommandHandler& handler, CallHost* host,
                     const ShellOperation& operation);

// The same for the call of a message; a message that holds none is answered
// kUnreadableCallText.
void route_page_message(PageMessage message, const std::shared_ptr<Responder>& responder,
                        const CommandHandler& handler, CallHost* host,
                        const ShellOperation& operation);

}  // namespace pm
