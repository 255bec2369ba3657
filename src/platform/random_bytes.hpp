#pragma once
// Random bytes from the system's cryptographic generator, for secrets such as the host's
// token.
#include <cstddef>

namespace pm {

// False when the system's generator cannot answer; nothing is then to be used of `data`.
bool fill_random_bytes(void* data, std::size_t size);

}  // namespace pm
