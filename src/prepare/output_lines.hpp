#pragma once
// The lines a child process writes on its standard output and standard error, read by one
// thread per pipe into one queue that the run takes them from.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/processes.hpp"

namespace pm {

// A line longer than this keeps only its first bytes, so that output without line feeds
// cannot fill the launcher's memory.
inline constexpr std::size_t kMaxOutputLineBytes = 64 * 1024;

// Splits output bytes into lines: cut at each line feed, ill-formed UTF-8 replaced, white
// space at the end removed (a carriage return with it).
class LineSplitter {
 public:
  // Appends the lines completed by these bytes.
  void feed(std::string_view bytes, std::vector<std::string>& lines);
  // Appends the last line, which had no line feed, if any.
  void finish(std::vector<std::string>& lines);

 private:
  void complete(std::vector<std::string>& lines);
  std::string pending_;
  bool had_bytes_ = false;
};

class OutputLines {
 public:
  // Starts a reader for each pipe there is.
  explicit OutputLines(OutputPipes pipes);
  // Releases and joins the readers.
  ~OutputLines();
  OutputLines(const OutputLines&) = delete;
  OutputLines& operator=(const OutputLines&) = delete;

  // Every line queued now, without waiting.
  std::vector<std::string> take();

  enum class Next { Line, Timeout, Ended };
  // The next line, waiting up to `timeout` for one; Ended once every reader has ended and
  // every line was taken.
  Next next(std::string& line, std::chrono::milliseconds timeout);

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
  std::deque<std::string> queue_;
  int open_readers_ = 0;
  std::vector<std::thread> readers_;
};

}  // namespace pm
