/*
 * Sorts a page's call by its kind, then either rejects it through the responder or passes the
 * responder on to whoever carries the call out. A message is first unwrapped to its call, after
 * which both entry points take the same path.
 */
#include "shell/page_calls.hpp"

#include "commands/dispatcher.hpp"
#include "shell/acl.hpp"

namespace pm {

void route_page_call(PageCall call, const std::shared_ptr<Responder>& responder,
                     const CommandHandler& handler, CallHost* host,
                     const ShellOperation& operation) {
  if (!call.name) {
    responder->reject("the call has no command name");
    return;
  }
  if (call.kind == call_kind::shell) {
    // The grant is checked before the arguments, so a refused operation gets its refusal text even
    // when its arguments came as raw text.
    if (auto refusal = shell_operation_refusal(*call.name)) {
      responder->reject(*refusal);
      return;
    }
    // The shell's operations take JSON arguments only.
    const Json* args = std::get_if<Json>(&call.args);
    if (!args) {
      responder->reject(std::string(kUnreadableCallText));
      return;
    }
    operation(*call.name, *args, responder);
    return;
  }
  if (call.kind != call_kind::invoke) {
    responder->reject("unknown call kind");
    return;
  }
  // The arguments are moved out but the name is not, because the rejection below still reads it.
  // An empty handler counts as one that knows no command.
  CommandCall command{*call.name, std::move(call.args), responder, host};
  const bool handled = handler && handler(std::move(command));
  if (!handled) responder->reject(command_not_found_text(*call.name));
}

void route_page_message(PageMessage message, const std::shared_ptr<Responder>& responder,
                        const CommandHandler& handler, CallHost* host,
                        const ShellOperation& operation) {
  if (!message.call) {
    responder->reject(std::string(kUnreadableCallText));
    return;
  }
  route_page_call(std::move(*message.call), responder, handler, host, operation);
}

}  // namespace pm
