/*
 * Takes the process from its arguments to a running host and turns the outcome into an exit code:
 * 2 for a bad port, 101 when the context or the host fails, 0 after a normal end. A start with
 * "--play" branches off early and answers what play_from_command_line returns. Otherwise the
 * housekeeping comes first, then the context is built on a thread with a larger stack, and then
 * one host runs with it. The data folder's lock is a local of launcher_main, so it is held while
 * the host runs.
 */
#include "app/startup.hpp"

#include <charconv>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/close_guard.hpp"
#include "app/housekeeping.hpp"
#include "commands/dispatcher.hpp"
#include "commands/state_facts_source.hpp"
#include "config/app_context.hpp"
#include "launch/launch_facts_source.hpp"
#include "launch/windowless.hpp"
#include "mods/menus_apply.hpp"
#include "platform/self.hpp"
#include "platform/services.hpp"
#include "platform/thread.hpp"
#include "prepare/background.hpp"
#include "runtime/install_step.hpp"
#include "shell/hosts.hpp"
#include "state/paths.hpp"

namespace pm {
namespace {

// 8 MiB; the message printed when the thread cannot start names this size, so the two change
// together.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct CommandLine {
  bool serve = false;
  std::uint16_t port = 0;
};

// Arguments it does not know are ignored; only a bad port gives nothing. "--serve 8080" sets port
// 8080, "--serve" alone leaves it 0.
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--serve") {
      line.serve = true;
      // A following argument that starts with "-" is left for the next round; anything else must
      // be a port, so "--serve abc" is refused.
      if (i + 1 < args.size() && !args[i + 1].starts_with('-')) {
        std::string_view p = args[++i];
        unsigned value = 0;
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
        // from_chars stops at the first character that is no digit without an error, so "80a" is
        // caught only by the end test. The range is tested before the cast, which would turn 65536
        // into 0.
        if (ec != std::errc() || end != p.data() + p.size() || value > 65535) {
          std::cerr << "invalid port " << p << "\n";
          return std::nullopt;
        }
        line.port = static_cast<std::uint16_t>(value);
      }
    }
  }
  return line;
}

}  // namespace

int launcher_main(int argc, char** argv) {
  // Installed ahead of the branch below, so that both kinds of start have them in place.
  install_state_facts();
  install_runtime_install_step();
  install_launch_facts();
  install_chosen_menu_applier();
  // The windowless start: only "--play" as the very first argument counts, and nothing of
  // the windowed start-up (old executable, start marker, context, window) happens then. The
  // saved games are looked after all the same: the game it starts must find its saves.
  const std::vector<std::string> args = program_arguments(argc, argv);
  if (!args.empty() && args[0] == "--play") {
    // Held until play_from_command_line has returned, as a local of this branch.
    const auto data_folder_lock = hold_data_folder();
    tidy_saved_games_at_start(data_folder_lock);
    std::optional<std::string> tag;
    if (args.size() >= 2) tag = args[1];
    return play_from_command_line(tag, apply_chosen_menu);
  }
  auto line = parse_command_line(args);
  // Leaves before any housekeeping, so a mistyped port changes nothing on disk.
  if (!line) return 2;

  if (auto exe = current_executable_path()) start_old_executable_removal(*exe);
  install_background_preparation();
  if (auto dir = launcher_dir()) (void)write_start_marker(*dir, current_process_id());
  // Held until the process ends, so that a launcher started meanwhile on this data folder
  // leaves the saved games' unfinished work to this one.
  const auto data_folder_lock = hold_data_folder();
  tidy_saved_games_at_start(data_folder_lock);
  (void)start_old_version_folders_removal(data_folder_lock);
  // Without the lock both chores above did nothing; this start only queues for it.
  if (!data_folder_lock) hold_data_folder_when_free();

  std::optional<AppContext> context;
  bool failed = false;
  // The lambda writes `context` and `failed` by reference, so this relies on the call returning
  // only once the lambda has ended.
  const bool started = run_on_thread_with_stack(kContextStack, [&] {
    try {
      context = build_app_context();
    } catch (const std::bad_alloc&) {
      // Caught ahead of std::exception, its base class, which would otherwise take it. A fixed
      // text needs no further memory, and the process ends here rather than with 101.
      std::fputs("memory allocation failed\n", stderr);
      std::abort();
    } catch (const std::exception& e) {
      std::cerr << "the application context could not be created: " << e.what() << "\n";
      failed = true;
    }
  });
  if (!started || failed || !context) {
    // Only this case still needs a message; a failed build has already printed its own.
    if (!started) std::cerr << "unable to create thread with 8MiB stack\n";
    return 101;
  }

  HostOptions options;
  options.handler = [](CommandCall call) { return dispatch_command(std::move(call)); };
  options.on_close_request = [] {
    Shell* shell = current_shell();
    // With no current shell there is nothing to guard, and the close goes ahead.
    return shell == nullptr || on_close_request(shell->window_handle());
  };

  // A machine without a display gets the headless host even without "--serve", then with port 0.
  Status ran = line->serve || !display_available()
                   ? run_headless_host(*context, std::move(options), line->port, std::cout)
                   : run_desktop_host(*context, std::move(options));
  if (!ran) {
    std::cerr << "error while running the launcher: " << ran.error() << "\n";
    return 101;
  }
  return 0;
}

}  // namespace pm
