#pragma once
// FIFOs for the tests of readers that must refuse them. A reader that waits on a FIFO's open
// or read fails its test instead of hanging the run.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <vector>

namespace pm::test {

// Makes a FIFO at the path; false when the system would not.
inline bool make_fifo(const std::filesystem::path& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

// Runs `call` on a thread of its own and answers whether it returned by itself. When it has not
// after a generous wait, it is blocked on one of the FIFOs: a writer then opens and closes each
// of them until the call returns (so the test ends), and the answer is false.
inline bool returns_without_a_writer(const std::vector<std::filesystem::path>& fifos,
                                     const std::function<void()>& call) {
  auto done = std::async(std::launch::async, call);
  if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
    done.get();
    return true;
  }
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    for (const auto& fifo : fifos) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  }
  done.get();
  return false;
}

}  // namespace pm::test
#endif
