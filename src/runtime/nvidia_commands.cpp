/*
 * Answers two commands on a version: one puts the DLSS files into its folder and reports progress
 * as events, the other runs the port executable's nv-profile verb elevated. Both check the release
 * tag before a path is made from it, and turn a failed step into the command's error text. The
 * long work is done by install_nvidia_streamline and, for the verb, by run_nv_profile inside
 * run_blocking.
 */
#include "runtime/nvidia_commands.hpp"

#include <cstdint>
#include <system_error>

#include "platform/held_file.hpp"
#include "platform/services.hpp"
#include "releases/install.hpp"
#include "runtime/nvidia.hpp"
#include "runtime/nvidia_install.hpp"
#include "state/state.hpp"
#include "state/version_tags.hpp"
#include "state/versions.hpp"
#include "tasks/task_runner.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoNvProfile = "this version has no nv-profile";

Result<fs::path> release_version_dir(const std::string& tag) {
  if (!is_release_tag(tag)) return fail("invalid version");
  return version_dir(tag);
}

// The tool is run elevated, so the bytes whose markers were tested are the bytes started:
// the executable is held open from the test until the tool has ended.
Result<int> run_nv_profile(const fs::path& executable, const std::string& arguments) {
  auto held = HeldFile::open(executable);
  if (!held) return fail(std::string(kNoNvProfile));
  auto content = held->read_all();
  // A file that cannot be read gives the same error as one without the markers.
  if (!content || !has_nv_profile_markers(*content)) return fail(std::string(kNoNvProfile));
  return services().elevation->run_elevated_held(*held, executable, arguments);
}

}  // namespace

Result<Json> install_dlss_command(const Args& args, const CallContext& call) {
  auto folder = release_version_dir(args.text(0));
  if (!folder) return fail(folder.error());
  std::error_code ec;
  // With the error code, a missing or unreadable path counts as not installed instead of throwing.
  if (!fs::is_regular_file(*folder / kPortExecutable, ec)) {
    return fail("this version is not installed");
  }
  // Asked before any download starts; install_busy_guard is handed on below to be asked once the
  // files are ready.
  if (auto guard = version_change_guard(); !guard) return fail(guard.error());
  EventSink* events = call.events;
  const NvidiaProgress progress = [events](std::string_view stage, std::uint64_t done,
                                           std::uint64_t total) {
    Json payload = Json::object();
    payload["stage"] = std::string(stage);
    payload["done"] = done;
    payload["total"] = total;
    events->emit(std::string(kDlssProgressEvent), payload);
  };
  if (auto installed = install_nvidia_streamline(*folder, progress, install_busy_guard);
      !installed) {
    return fail(installed.error());
  }
  return respond_state();
}

Result<Json> nv_profile_command(const Args& args, const CallContext&) {
  const std::string& tag = args.text(0);
  const std::string& action = args.text(1);
  if (!is_release_tag(tag)) return fail("invalid version");
  // Only these two fixed lines reach the elevated process; the caller's action text merely chooses
  // between them.
  std::string arguments;
  if (action == "install") {
    arguments = "nv-profile --mb 2048";
  } else if (action == "remove") {
    arguments = "nv-profile --remove";
  } else {
    return fail("unknown action");
  }
  auto folder = version_dir(tag);
  if (!folder) return fail(folder.error());
  const fs::path executable = *folder / kPortExecutable;
  const Result<int> ran = run_blocking([&] { return run_nv_profile(executable, arguments); });
  if (!ran) return fail(ran.error());
  if (*ran != 0) {
    // The code is shown unsigned, so -1 reads 4294967295.
    return fail("nv-profile ended with code " + std::to_string(static_cast<std::uint32_t>(*ran)));
  }
  return Json(nullptr);
}

}  // namespace pm
