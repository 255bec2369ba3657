#pragma once
// The one handler of every page call: finds the command by name, reads its arguments and
// runs its body at once or as a task on the shared runtime.
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "commands/args.hpp"
#include "commands/command_call.hpp"
#include "util/result.hpp"

namespace pm {

enum class CommandMode { Synchronous, Task };

struct CommandDef {
  std::string_view name;
  CommandMode mode;
  std::vector<ArgSpec> args;  // in the order they are read
  CommandBody body;
};

// The 77 commands.
std::span<const CommandDef> command_table();

// Nothing when no command bears exactly this name.
const CommandDef* find_command(std::string_view name);

// True when the name is a command: the call has been answered, or a task that will answer
// it has been started. False leaves the call to the host ("Command {} not found").
bool dispatch_command(CommandCall call);

// Everything dispatch_command does once the name is found: reads the arguments and runs the
// body at once or as a task, by the command's mode, and answers the call. `def` must outlive
// the task. Lets tests run the call path with bodies of their own.
void run_command(const CommandDef& def, CommandCall call);

// The text a host answers for a name no command bears.
std::string command_not_found_text(std::string_view name);

// The answer of a command whose body has not been built yet.
CommandBody not_available(std::string_view name);

}  // namespace pm
