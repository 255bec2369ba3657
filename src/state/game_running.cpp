/*
 * Takes a fresh process snapshot on each call and scans it up to the first matching image name, so
 * an answer can be out of date as soon as it is returned.
 */
#include "state/game_running.hpp"

#include <algorithm>

#include "platform/services.hpp"
#include "util/ascii.hpp"

namespace pm {
bool image_is_running(std::string_view image_name) {
  const ProcessList* list = services().processes;
  if (list == nullptr) return false;
  auto processes = list->list();
  if (!processes) return false;
  return std::any_of(processes->begin(), processes->end(),
                     [&](const ProcessInfo& p) { return iequals_ascii(p.image_name, image_name); });
}

bool game_is_running() { return image_is_running(kPortImageName); }

}  // namespace pm
