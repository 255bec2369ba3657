#include "platform/posix/posix_platform.hpp"

namespace pm::posix {

XdgOpener::XdgOpener(ProcessLauncher& launcher, std::filesystem::path program,
                     std::chrono::milliseconds verdict_wait)
    : launcher_(launcher), program_(std::move(program)), verdict_wait_(verdict_wait) {}

Status XdgOpener::open(const std::string& target) {
  ProcessSpec spec;
  spec.program = program_;
  spec.args = {target};
  auto child = launcher_.start(spec);
  if (!child) return fail(child.error());
  // xdg-open hands the target on and ends at once, with a non-zero code when nothing can
  // open it. Some desktops keep it running as long as the program it started; that counts
  // as opened, and the child is reaped in the background when it ends.
  const auto ended = (*child)->wait_for(verdict_wait_);
  if (!ended) return fail(ended.error());
  if (ended->has_value() && **ended != 0) {
    return fail("xdg-open could not open " + target + " (exit code " + std::to_string(**ended) +
                ")");
  }
  return {};
}

Status XdgOpener::open_url(const std::string& url) { return open(url); }

Status XdgOpener::open_path(const std::filesystem::path& path) { return open(path.string()); }

Status XdgOpener::reveal(const std::filesystem::path& file) {
  std::error_code ec;
  auto full = std::filesystem::absolute(file, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return open_path(full.parent_path());
}

}  // namespace pm::posix
