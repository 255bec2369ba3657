#pragma once
// The page's commands on the launcher configuration as a whole, and the checks save_config
// makes.
#include <cstdint>
#include <string_view>

#include "state/config.hpp"
#include "tasks/call.hpp"

namespace pm {

// Command `save_config`: checks the page's configuration in a fixed order, corrects what is
// corrected rather than refused, keeps the fields other operations own, writes it and answers
// the fresh State.
Result<Json> save_config_command(const Args& args, const CallContext& call);

// The checks and corrections without the write: the configuration to store, or the refusal.
Result<Config> checked_config(Config next, const Config& stored);

// Command `give_default_picture`: moves the picture to the new default once per
// configuration; true when it changed a settings file that held something.
Result<Json> give_default_picture_command(const Args& args, const CallContext& call);

// "{name}: {value} MB is outside {low}-{high} MB (0 = automatic)" unless 0 or in range.
Status check_mb_range(std::string_view name, std::uint32_t value, std::uint32_t low,
                      std::uint32_t high);

bool experiment_name_has_bad_char(std::string_view name);

}  // namespace pm
