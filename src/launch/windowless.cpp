#include "launch/windowless.hpp"

#include <system_error>

#include "launch/launch_plan.hpp"
#include "launch/readiness.hpp"
#include "launch/start.hpp"
#include "perf/history.hpp"
#include "platform/files.hpp"
#include "platform/services.hpp"
#include "state/config.hpp"
#include "state/game_running.hpp"
#include "state/paths.hpp"
#include "state/versions.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

constexpr std::string_view kLogName = "mobile-play.log";

// The reason of the last failed windowless start, for whoever looks. Whatever stood at the
// name, a link among them, is removed first, so nothing outside the launcher folder is
// written through it.
int fail_with(const std::string& text) {
  auto dir = launcher_dir();
  if (!dir) return 1;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (auto out = OutputFile::create_fresh(*dir / kLogName)) {
    (void)out->write("--play: " + text + "\n");
    (void)out->close();
  }
  return 1;
}

Status run(const std::optional<std::string>& given, const BeforeStart& before_start) {
  if (game_is_running()) return fail("the game is already running");
  const Config config = load_config();
  const std::string tag(trim_unicode(given ? *given : config.selected));
  if (!is_release_tag(tag)) return fail("no version chosen in the launcher");
  if (auto ready = ensure_version_ready(tag); !ready) return fail(ready.error());
  auto plan = build_launch_plan(tag, false, false);
  if (!plan) return fail(plan.error());
  // The caller's step before the start takes the place of the installed menu applier, so the
  // chosen menu add-on goes in once.
  if (auto applied = before_start ? before_start(plan->tag) : apply_menu_before_start(plan->tag);
      !applied)
    return applied;
  const auto started = services().clock->system_now();
  auto child = services().launcher->start(plan->command);
  if (!child) return fail(child.error());
  if (auto counted = record_rt_start({plan->tag, plan->rt_prepare, plan->keeps_prepared_sets});
      !counted)
    return counted;
  if (auto ended = (*child)->wait(); !ended) return fail(ended.error());
  (void)record_session(plan->tag, plan->mode, plan->picture, started);
  return {};
}

}  // namespace

int play_from_command_line(const std::optional<std::string>& given,
                           const BeforeStart& before_start) {
  if (auto ran = run(given, before_start); !ran) return fail_with(ran.error());
  if (auto dir = launcher_dir()) {
    std::error_code ec;
    std::filesystem::remove(*dir / kLogName, ec);
  }
  return 0;
}

}  // namespace pm
