#include "launch/windowless.hpp"

#include <system_error>

#include "platform/files.hpp"
#include "releases/versions.hpp"
#include "state/config.hpp"
#include "state/game_running.hpp"
#include "state/paths.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

int fail_with(const std::string& text) {
  auto dir = launcher_dir();
  if (!dir) return 1;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  // Made anew each time, so a link left at the name is never written through.
  if (auto out = OutputFile::create_fresh(*dir / "mobile-play.log")) {
    (void)out->write("--play: " + text + "\n");
    (void)out->close();
  }
  return 1;
}

}  // namespace

int play_from_command_line(const std::optional<std::string>& given) {
  if (game_is_running()) return fail_with("the game is already running");
  const Config config = load_config();
  const std::string tag = std::string(trim_unicode(given ? *given : config.selected));
  if (!is_release_tag(tag)) return fail_with("no version chosen in the launcher");
  // Readiness, the launch plan and the start itself come with the game launch.
  return fail_with("play: not available yet");
}

}  // namespace pm
