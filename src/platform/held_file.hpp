#pragma once
// A file held open for reading from the moment it is checked until it has been used, so that
// what was checked is what is used. Where the system can (Windows) other programs may only
// read the file while it is held; where it cannot (POSIX), the holder keeps the file in a
// folder of its own that nobody else may write.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "util/result.hpp"

namespace pm {

class HeldFile {
 public:
  // Opens the file itself: a link at the path is refused. Errors: "<message> (os error N)".
  static Result<HeldFile> open(const std::filesystem::path& path);

  HeldFile(HeldFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
  HeldFile& operator=(HeldFile&& other) noexcept;
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile();

  // The whole content, read from the start through the held handle.
  Result<std::string> read_all();
  void close();

  // The system's handle, as the platform layer keeps it (a descriptor on POSIX, a HANDLE on
  // Windows); only the platform layer looks inside.
  using Handle = std::intptr_t;
  static constexpr Handle kNoHandle = -1;

 private:
  explicit HeldFile(Handle handle) : handle_(handle) {}
  Handle handle_ = kNoHandle;
};

}  // namespace pm
