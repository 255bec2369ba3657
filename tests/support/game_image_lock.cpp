#include "support/game_image_lock.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#endif

namespace pm::test {

#ifdef _WIN32
// Under Wine the whole suite runs in one process, one test after another.
GameImageLock::GameImageLock() = default;
GameImageLock::~GameImageLock() = default;
#else
GameImageLock::GameImageLock() {
  const auto path = std::filesystem::temp_directory_path() / "pellmar-tests-game-image.lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

GameImageLock::~GameImageLock() {
  if (fd_ >= 0) ::close(fd_);
}
#endif

}  // namespace pm::test
