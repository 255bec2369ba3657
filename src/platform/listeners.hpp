#pragma once
// Which program listens on a local port. A local web interface may be asked for credentials
// only once the program behind it is known to be the right one.
#include <cstdint>
#include <filesystem>

namespace pm {

enum class ListenerOwner {
  Expected,  // the program listening on the port is the given one
  Other,     // another program listens there (or nothing the system can tie to a program)
  Unknown,   // the system cannot say
};

class ListenerOwners {
 public:
  virtual ~ListenerOwners() = default;
  // Whether the program that listens on 127.0.0.1:`port` is the executable `program`; an
  // empty `program` is never the listener.
  virtual ListenerOwner loopback_listener(std::uint16_t port,
                                          const std::filesystem::path& program) const = 0;
};

}  // namespace pm
