/*
 * Fills a buffer from getrandom, which may return fewer bytes than asked, so the loop advances
 * until size reaches zero.
 */
#include "platform/random_bytes.hpp"

#include <sys/random.h>

#include <cerrno>

namespace pm {

bool fill_random_bytes(void* data, std::size_t size) {
  auto* at = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::getrandom(at, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace pm
