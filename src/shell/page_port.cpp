#include "shell/page_port.hpp"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/files.hpp"
#include "platform/self.hpp"
#include "platform/services.hpp"
#include "releases/selfupdate.hpp"
#include "state/atomic_write.hpp"

namespace pm {
namespace {

// Ports below 1024 are the system's; anything else in the file is taken for no port at all.
std::optional<std::uint16_t> kept_port(const std::filesystem::path& file) {
  auto text = read_file_if_present(file);
  if (!text || !*text) return std::nullopt;
  const std::string& s = **text;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end == s.data() || (end != s.data() + s.size() && *end != '\n'))
    return std::nullopt;
  if (value < 1024 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Whether the port's listener is this launcher's own program: another window of it, or, in
// the middle of a self-update, the old launcher, which runs on from the "old" file it was
// moved to. A listener the system cannot tie to a program counts as another program's.
bool held_by_this_launcher(std::uint16_t port) {
  const ListenerOwners* owners = services().listeners;
  const auto program = current_executable_path();
  if (owners == nullptr || !program) return false;
  for (const auto& image : {*program, executable_sibling(*program, "old")})
    if (owners->loopback_listener(port, image) == ListenerOwner::Expected) return true;
  return false;
}

// Tries the port again until it is free or the wait is over.
bool started_once_freed(HeadlessHost& host, std::uint16_t port) {
  const Clock& clock = *services().clock;
  const auto until = clock.steady_now() + kKeptPortWait;
  while (clock.steady_now() < until) {
    clock.sleep_for(kKeptPortRetry);
    if (host.start(port)) return true;
  }
  return false;
}

}  // namespace

Status start_on_kept_port(HeadlessHost& host, const std::optional<std::filesystem::path>& file) {
  if (file) {
    if (const auto port = kept_port(*file)) {
      if (host.start(*port)) return {};
      if (held_by_this_launcher(*port)) {
        if (started_once_freed(host, *port)) return {};
        // A second window of the launcher: it serves elsewhere this once, and the page of
        // every later start keeps its address, and with it what it stored.
        return host.start(0);
      }
      // The holder may have let go between the two looks, as an ending launcher does.
      if (host.start(*port)) return {};
      // Another program holds the port; the page starts afresh elsewhere and stays there.
    }
  }
  if (auto started = host.start(0); !started) return started;
  // Not being able to remember the port costs the page its memory next time, not this start.
  if (file) (void)atomic_write_file(*file, std::to_string(host.port()) + "\n");
  return {};
}

}  // namespace pm
