/*
 * Carries a call from its name to its answer: dispatch_command finds the definition, run_command
 * decides where it runs, and run_call reads the arguments, runs the body and passes the result to
 * the responder. Failed reads, failed bodies and exceptions become one error Result there, so they
 * share one way out.
 */
#include "commands/dispatcher.hpp"

#include <exception>
#include <unordered_map>

#include "tasks/task_runner.hpp"

namespace pm {
namespace {

void answer(Responder& responder, const Result<Json>& result) {
  if (!result) {
    responder.reject(result.error());
    return;
  }
  // Serializing can fail as well; the call is then rejected rather than left without an answer.
  auto text = to_compact_json(*result);
  if (text)
    responder.resolve(std::move(*text));
  else
    responder.reject(text.error());
}

// The calling host's events go to its page; a call without a host sends to the host in use.
CallContext context_of(const CommandCall& call) {
  EventSink* events = call.shell ? static_cast<EventSink*>(call.shell) : &app_events();
  return CallContext{.shell = call.shell, .events = events};
}

// Reads the arguments and runs the body. Library exceptions stop here so that a call is
// always answered.
void run_call(const CommandDef& def, const CommandCall& call) {
  Result<Json> result = fail("");
  try {
    auto args = read_args(def.name, def.args, call.args);
    if (!args)
      result = fail(args.error());
    else
      result = def.body(*args, context_of(call));
  } catch (const std::exception& e) {
    result = fail(e.what());
  } catch (...) {
    result = fail("unexpected failure");
  }
  // Without a responder the body still runs and its result is dropped.
  if (call.responder) answer(*call.responder, result);
}

}  // namespace

const CommandDef* find_command(std::string_view name) {
  // The keys are views of the table's names, valid because the table is static and constant.
  static const auto index = [] {
    std::unordered_map<std::string_view, const CommandDef*> map;
    for (const auto& def : command_table()) map.emplace(def.name, &def);
    return map;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

bool dispatch_command(CommandCall call) {
  const CommandDef* def = find_command(call.name);
  if (def == nullptr) return false;
  run_command(*def, std::move(call));
  return true;
}

void run_command(const CommandDef& def, CommandCall call) {
  if (def.mode == CommandMode::Synchronous) {
    run_call(def, call);
  } else {
    // The task may outlive this frame, so it owns the call and holds the definition by pointer.
    spawn_task([def = &def, call = std::move(call)] { run_call(*def, call); });
  }
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

CommandBody not_available(std::string_view name) {
  // The text is captured by value because the view may have expired when the body runs.
  return [text = std::string(name) + ": not available yet"](
             const Args&, const CallContext&) -> Result<Json> { return fail(text); };
}

}  // namespace pm
