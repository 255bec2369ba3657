#include "releases/download_lanes.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace pm {

namespace {

// Chunks in flight: far more than the ring holds of network-sized chunks, so the bytes and not
// the slots are what bounds the ring.
constexpr std::size_t kSlots = 4096;
// A chunk is placed whole and contiguous; a larger one (no network chunk is) goes in pieces.
constexpr std::size_t kMaxPiece = kDownloadRingBytes / 4;
// A lane publishes what it has done at least every this many bytes, so the next lane (and
// the receiving thread waiting for room) need not wait for a long batch.
constexpr std::size_t kBatchBytes = 128u << 10;
constexpr std::uint64_t kStopBit = std::uint64_t{1} << 63;
// The receiving thread wakes the lanes once this much is waiting, not for every chunk: a
// wake-up per network chunk would cost the receiving thread a system call each time. A lane
// that finds nothing to do looks again after kLookAgain whatever happens, so a chunk never
// waits longer than that to be hashed, written and reported.
constexpr std::size_t kWakeBytes = 32u << 10;
constexpr auto kLookAgain = std::chrono::milliseconds(1);

// Where a thread sleeps until a counter moves. Ringing takes no lock: a ring that falls
// between a sleeper's test and its sleep is made good by the sleeper's own next look.
struct Bell {
  std::mutex mutex;
  std::condition_variable rung;
  void ring() { rung.notify_all(); }
  template <class Ready>
  void wait(Ready ready) {
    if (ready()) return;
    std::unique_lock lock(mutex);
    while (!ready()) rung.wait_for(lock, kLookAgain);
  }
};

struct Slot {
  std::uint64_t begin = 0;  // position in the byte stream; the ring index is begin % ring size
  std::uint32_t size = 0;
  bool report = false;  // the last piece of a received chunk
  std::uint64_t done = 0;
};

void wait_at_least(Bell& bell, const std::atomic<std::uint64_t>& counter, std::uint64_t target) {
  bell.wait([&] { return counter.load(std::memory_order_acquire) >= target; });
}

}  // namespace

struct DownloadLanes::Ring {
  Ring(ZipPartsCheck& c, OutputFile& f, ChunkProgress p, std::uint64_t t)
      : check(c),
        file(f),
        progress(std::move(p)),
        total(t),
        bytes(new char[kDownloadRingBytes]),
        slots(kSlots) {}

  ZipPartsCheck& check;
  OutputFile& file;
  const ChunkProgress progress;
  const std::uint64_t total;
  const std::unique_ptr<char[]> bytes;
  std::vector<Slot> slots;

  // The receiving thread's own.
  std::uint64_t head = 0;
  std::uint64_t pushed = 0;
  std::uint64_t unrung = 0;  // bytes handed over since the lanes were last woken

  Bell work_bell;    // the lanes: slots published
  Bell hashed_bell;  // the writing lane: both digests have moved on
  Bell room_bell;    // the receiving thread: slots finished

  // Slots published by the receiving thread, with kStopBit once the lanes are to end.
  alignas(64) std::atomic<std::uint64_t> produced{0};
  alignas(64) std::atomic<std::uint64_t> whole_hashed{0};
  alignas(64) std::atomic<std::uint64_t> part_hashed{0};
  // Slots written and reported, and the stream position below which the ring is free again.
  alignas(64) std::atomic<std::uint64_t> finished{0};
  std::atomic<std::uint64_t> released{0};
  // Set once, after `error` is written, by the writing lane.
  std::atomic<bool> failed{false};
  std::string error;

  std::vector<std::thread> threads;
  bool stopped = false;

  const char* at(const Slot& slot) const { return bytes.get() + slot.begin % kDownloadRingBytes; }

  // Waits for published slots past `from`; the end of the batch to take, or `from` when the
  // lanes are to stop and nothing is left.
  std::uint64_t next_batch(std::uint64_t from) {
    std::uint64_t value = 0;
    work_bell.wait([&] {
      value = produced.load(std::memory_order_acquire);
      return (value & ~kStopBit) > from || (value & kStopBit) != 0;
    });
    const std::uint64_t count = value & ~kStopBit;
    std::uint64_t end = from;
    std::size_t batch = 0;
    while (end < count && batch < kBatchBytes) batch += slots[end++ % kSlots].size;
    return end;
  }

  void hash_lane(Sha256& digest, std::atomic<std::uint64_t>& hashed) {
    for (std::uint64_t from = 0;;) {
      const std::uint64_t end = next_batch(from);
      if (end == from) return;
      for (std::uint64_t i = from; i < end; ++i) {
        const Slot& slot = slots[i % kSlots];
        digest.update(at(slot), slot.size);
      }
      hashed.store(end, std::memory_order_release);
      hashed_bell.ring();
      from = end;
    }
  }

  Status write_slots(std::uint64_t from, std::uint64_t end) {
    // Neighbouring chunks lie side by side in the ring and go in one write.
    const char* run = nullptr;
    std::size_t run_size = 0;
    for (std::uint64_t i = from; i < end; ++i) {
      const Slot& slot = slots[i % kSlots];
      if (run != nullptr && run + run_size == at(slot)) {
        run_size += slot.size;
        continue;
      }
      if (run_size != 0) {
        if (auto written = file.write({run, run_size}); !written) return written;
      }
      run = at(slot);
      run_size = slot.size;
    }
    if (run_size != 0) return file.write({run, run_size});
    return {};
  }

  void write_lane() {
    for (std::uint64_t from = 0;;) {
      const std::uint64_t end = next_batch(from);
      if (end == from) return;
      if (!failed.load(std::memory_order_relaxed)) {
        if (auto written = write_slots(from, end); !written) {
          error = written.error();
          failed.store(true, std::memory_order_release);
        }
      }
      // A chunk is reported only once both digests have taken it too.
      wait_at_least(hashed_bell, whole_hashed, end);
      wait_at_least(hashed_bell, part_hashed, end);
      if (progress && !failed.load(std::memory_order_relaxed)) {
        for (std::uint64_t i = from; i < end; ++i) {
          const Slot& slot = slots[i % kSlots];
          if (!slot.report) continue;
          try {
            progress(slot.done, total);
          } catch (...) {
            // Progress is informative only.
          }
        }
      }
      const Slot& last = slots[(end - 1) % kSlots];
      released.store(last.begin + last.size, std::memory_order_release);
      finished.store(end, std::memory_order_release);
      room_bell.ring();
      from = end;
    }
  }

  void stop() {
    if (stopped) return;
    stopped = true;
    produced.fetch_or(kStopBit, std::memory_order_release);
    work_bell.ring();
    for (auto& thread : threads) thread.join();
    threads.clear();
  }

  Status error_status() const {
    if (failed.load(std::memory_order_acquire)) return fail(error);
    return {};
  }
};

DownloadLanes::DownloadLanes(std::unique_ptr<Ring> ring) : ring_(std::move(ring)) {}

DownloadLanes::~DownloadLanes() { ring_->stop(); }

std::unique_ptr<DownloadLanes> DownloadLanes::start(ZipPartsCheck& check, OutputFile& file,
                                                    ChunkProgress progress, std::uint64_t total) {
  auto ring = std::make_unique<Ring>(check, file, std::move(progress), total);
  Ring* r = ring.get();
  try {
    r->threads.emplace_back([r] { r->hash_lane(r->check.whole_digest, r->whole_hashed); });
    r->threads.emplace_back([r] { r->hash_lane(r->check.part_digest, r->part_hashed); });
    r->threads.emplace_back([r] { r->write_lane(); });
  } catch (const std::system_error&) {
    r->stop();
    return nullptr;
  }
  return std::unique_ptr<DownloadLanes>(new DownloadLanes(std::move(ring)));
}

Status DownloadLanes::push(std::string_view chunk, std::uint64_t done) {
  Ring& r = *ring_;
  if (auto failed = r.error_status(); !failed) return failed;
  const char* data = chunk.data();
  std::size_t left = chunk.size();
  do {
    const std::size_t n = std::min(left, kMaxPiece);
    std::uint64_t begin = r.head;
    const std::uint64_t offset = begin % kDownloadRingBytes;
    if (offset + n > kDownloadRingBytes) begin += kDownloadRingBytes - offset;
    // Room for the piece, and a free slot; the lanes are woken first, as they may be asleep
    // with work handed over but not yet rung for.
    const auto room = [&] {
      return r.released.load(std::memory_order_acquire) + kDownloadRingBytes >= begin + n &&
             r.finished.load(std::memory_order_acquire) + kSlots > r.pushed;
    };
    if (!room()) {
      r.unrung = 0;
      r.work_bell.ring();
      r.room_bell.wait(room);
    }
    if (n != 0) std::memcpy(r.bytes.get() + begin % kDownloadRingBytes, data, n);
    r.slots[r.pushed % kSlots] = Slot{begin, static_cast<std::uint32_t>(n), n == left, done};
    r.head = begin + n;
    ++r.pushed;
    r.produced.store(r.pushed, std::memory_order_release);
    r.unrung += n;
    if (r.unrung >= kWakeBytes) {
      r.unrung = 0;
      r.work_bell.ring();
    }
    data += n;
    left -= n;
  } while (left != 0);
  return {};
}

Status DownloadLanes::drain() {
  Ring& r = *ring_;
  r.unrung = 0;
  r.work_bell.ring();
  wait_at_least(r.room_bell, r.finished, r.pushed);
  return r.error_status();
}

Status DownloadLanes::close() {
  Status drained = drain();
  ring_->stop();
  return drained;
}

}  // namespace pm
