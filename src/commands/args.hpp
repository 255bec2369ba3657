#pragma once
// Argument kinds of the commands and the reader that turns a call's arguments into values.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/command_call.hpp"
#include "tasks/call.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

// Reads every argument in order; the first failure ends the reading with the wrapped text
// "invalid args `KEY` for command `NAME`: ...". A raw payload fails every argument as a bytes
// payload, except one that is JSON but for an unpaired surrogate (which the JSON reader
// refuses) in a path the player chose: that path fails with kFolderNotUnicodeText alone, the
// arguments before it being read from the JSON.
Result<Args> read_args(std::string_view command, const std::vector<ArgSpec>& specs,
                       const std::variant<Json, RawPayload>& payload);

}  // namespace pm
