#pragma once
// The work a download does with each received chunk, taken off the receiving thread: one lane
// feeds the whole-archive digest, one the part digest, one writes the file and then reports
// the chunk's progress. The receiving thread only checks the chunk's length against its part
// and copies it into a ring of fixed size, so memory stays bounded by the ring however long
// the archive is, and receiving, hashing and writing run on separate cores.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/files.hpp"
#include "releases/split_verify.hpp"
#include "util/result.hpp"

namespace pm {

// Bytes in flight between the receiving thread and the lanes: small enough to stay in the
// cores' caches, and fixed whatever the archive's size.
inline constexpr std::size_t kDownloadRingBytes = 1u << 20;

using ChunkProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

class DownloadLanes {
 public:
  // Starts the lanes; nothing when the system gives no threads (the caller then does the work
  // itself). The check's digests belong to the lanes until drain() returns; its length count
  // stays with the caller.
  static std::unique_ptr<DownloadLanes> start(ZipPartsCheck& check, OutputFile& file,
                                              ChunkProgress progress, std::uint64_t total);
  ~DownloadLanes();
  DownloadLanes(const DownloadLanes&) = delete;
  DownloadLanes& operator=(const DownloadLanes&) = delete;

  // Hands over a chunk already admitted by zip_parts_admit: it is copied, so the caller's
  // buffer is free again at once. `done` is the count of bytes reported once the chunk is
  // hashed and written. Waits while the ring is full. Answers the first write error, after
  // which nothing more is written or reported.
  Status push(std::string_view chunk, std::uint64_t done);
  // Waits until every chunk handed over is hashed, written and reported; the first write
  // error. The digests may then be read and finished by the caller.
  Status drain();
  // Drains and stops the lanes; the file stays open for the caller, who owns it and keeps it
  // until the lanes are gone.
  Status close();

  struct Ring;

 private:
  explicit DownloadLanes(std::unique_ptr<Ring> ring);
  std::unique_ptr<Ring> ring_;
};

}  // namespace pm
