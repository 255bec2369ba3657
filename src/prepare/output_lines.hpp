#pragma once
// The lines a child process writes on its standard output and standard error, read by one
// thread per pipe into one queue that the run takes them from. Lines travel in batches (the
// lines one read completed, in one text), so that a flood of output costs no allocation per
// line.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/processes.hpp"

namespace pm {

// A line longer than this keeps only its first bytes, so that output without line feeds
// cannot fill the launcher's memory.
inline constexpr std::size_t kMaxOutputLineBytes = 64 * 1024;

// Lines in one text: each cut at its line feed, ill-formed UTF-8 replaced, white space at its
// end removed (a carriage return with it).
class LineBatch {
 public:
  std::size_t size() const { return spans_.size(); }
  bool empty() const { return spans_.empty(); }
  std::string_view operator[](std::size_t i) const {
    return std::string_view(text_).substr(spans_[i].first, spans_[i].second);
  }
  void add(std::string_view raw);

 private:
  std::string text_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

// Cuts output bytes into lines, keeping an unfinished line for the next bytes.
class LineSplitter {
 public:
  // Adds the lines completed by these bytes.
  void feed(std::string_view bytes, LineBatch& lines);
  // Adds the last line, which had no line feed, if any.
  void finish(LineBatch& lines);

 private:
  std::string pending_;
  bool open_line_ = false;
};

class OutputLines {
 public:
  // Starts a reader for each pipe there is.
  explicit OutputLines(OutputPipes pipes);
  // Releases and joins the readers.
  ~OutputLines();
  OutputLines(const OutputLines&) = delete;
  OutputLines& operator=(const OutputLines&) = delete;

  // Every batch queued now, without waiting.
  std::vector<LineBatch> take();

  enum class Next { Lines, Timeout, Ended };
  // The next batch, waiting up to `timeout` for one; Ended once every reader has ended and
  // everything was taken.
  Next next(LineBatch& lines, std::chrono::milliseconds timeout);

  // Waits up to `limit` for every reader to reach the end of its pipe; false when one still
  // reads (a process the run did not start holds the pipe open).
  bool wait_ended(std::chrono::milliseconds limit);
  // Waits, without a limit, for every reader to end (after stop() they end at once).
  void wait_all_ended();
  // Makes the readers stop at once, with whatever they have read queued.
  void stop();

 private:
  void read_all(const std::shared_ptr<OutputPipe>& pipe);

  OutputPipes pipes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<LineBatch> queue_;
  int open_readers_ = 0;
  std::vector<std::thread> readers_;
};

}  // namespace pm
