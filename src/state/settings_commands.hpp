#pragma once
// The page's commands that change the game settings file and the launcher's own picture.
#include <map>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

// Merges the changed keys into amd-settings.txt; answers the fresh State.
Result<Json> save_settings(const std::map<std::string, std::string>& updates);

// Stores the picture chosen in the launcher (empty, or a built-in picture value); answers
// the fresh State.
Result<Json> set_own_picture(std::string_view picture);

}  // namespace pm
