#include "platform/services.hpp"

namespace pm {

// Filled in with the real implementations of this machine.
Services posix_services() { return Services{}; }

}  // namespace pm
