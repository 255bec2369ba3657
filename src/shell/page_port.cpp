#include "shell/page_port.hpp"

#include <charconv>
#include <cstdint>
#include <string>

#include "platform/files.hpp"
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

}  // namespace

Status start_on_kept_port(HeadlessHost& host, const std::optional<std::filesystem::path>& file) {
  if (file) {
    if (const auto port = kept_port(*file)) {
      // Another program may hold the port by now; the page then starts afresh elsewhere.
      if (host.start(*port)) return {};
    }
  }
  if (auto started = host.start(0); !started) return started;
  // Not being able to remember the port costs the page its memory next time, not this start.
  if (file) (void)atomic_write_file(*file, std::to_string(host.port()) + "\n");
  return {};
}

}  // namespace pm
