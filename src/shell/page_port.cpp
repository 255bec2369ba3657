#include "shell/page_port.hpp"

#include <charconv>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/files.hpp"
#include "platform/services.hpp"
#include "releases/selfupdate.hpp"
#include "state/atomic_write.hpp"
#include "util/path_text.hpp"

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

// Who listens on the port: Expected for this launcher's own program (another window of it,
// or in the middle of a self-update the old launcher, which runs on from the "old" file it
// was moved to), Unknown when the system cannot say.
ListenerOwner port_holder(std::uint16_t port, const std::filesystem::path& program,
                          const std::filesystem::path& old_program) {
  const ListenerOwners* owners = services().listeners;
  if (owners == nullptr) return ListenerOwner::Other;
  ListenerOwner answer = ListenerOwner::Other;
  for (const auto& image : {program, old_program}) {
    const ListenerOwner owner = owners->loopback_listener(port, image);
    if (owner == ListenerOwner::Expected) return owner;
    if (owner == ListenerOwner::Unknown) answer = owner;
  }
  return answer;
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

Status start_on_kept_port(HeadlessHost& host, const std::optional<std::filesystem::path>& file,
                          const std::optional<std::filesystem::path>& program) {
  if (file) {
    if (const auto port = kept_port(*file)) {
      if (host.start(*port)) return {};
      if (program) {
        const std::filesystem::path old_program = executable_sibling(*program, "old");
        const ListenerOwner holder = port_holder(*port, *program, old_program);
        // The old launcher's file stays beside this one until the old launcher has ended, so
        // a holder the system cannot name is waited for too while it is there.
        const bool handing_over = is_plain_file(old_program);
        if (holder != ListenerOwner::Other && handing_over && started_once_freed(host, *port))
          return {};
        // Another window of the launcher keeps the port: this one serves elsewhere this once,
        // and the page of every later start keeps its address, and with it what it stored.
        if (holder == ListenerOwner::Expected) return host.start(0);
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
