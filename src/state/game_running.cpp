#include "state/game_running.hpp"

#include <algorithm>

#include "platform/services.hpp"

namespace pm {
namespace {
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_image_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}
}  // namespace

bool image_is_running(std::string_view image_name) {
  const ProcessList* list = services().processes;
  if (list == nullptr) return false;
  auto processes = list->list();
  if (!processes) return false;
  return std::any_of(processes->begin(), processes->end(), [&](const ProcessInfo& p) {
    return same_image_name(p.image_name, image_name);
  });
}

bool game_is_running() { return image_is_running(kPortImageName); }

}  // namespace pm
