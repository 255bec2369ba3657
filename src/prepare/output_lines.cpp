/*
 * Turns the bytes of two pipes into batches of trimmed lines and hands them to the run through one
 * queue. A reader thread splits what it reads without a lock, then takes mutex_ to queue the batch
 * and signal changed_. open_readers_ falls after a reader's last batch is queued, so zero readers
 * with an empty queue means that nothing more will come.
 */
#include "prepare/output_lines.hpp"

#include <algorithm>
#include <cstring>

#include "util/unicode_text.hpp"

namespace pm {
namespace {

constexpr std::size_t kReadBuffer = 8 * 1024;

}  // namespace

void LineBatch::add(std::string_view raw) {
  const std::size_t start = text_.size();
  if (is_ascii(raw)) {
    text_.append(raw);
  } else {
    text_.append(lossy_utf8(raw));
  }
  // Only the end is trimmed: leading blanks belong to the line.
  const std::size_t length = trim_unicode_end(std::string_view(text_).substr(start)).size();
  text_.resize(start + length);
  spans_.emplace_back(start, length);
}

void LineSplitter::feed(std::string_view bytes, LineBatch& lines) {
  while (!bytes.empty()) {
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    const std::size_t end =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
              : bytes.size();
    const std::string_view piece = bytes.substr(0, end);
    if (!found) {
      // The inner min keeps the subtraction from wrapping below zero. With 65000 bytes pending,
      // 536 more are taken and the rest of the line is dropped.
      const std::size_t room = kMaxOutputLineBytes - std::min(kMaxOutputLineBytes, pending_.size());
      pending_.append(piece.substr(0, std::min(piece.size(), room)));
      open_line_ = true;
      return;
    }
    if (open_line_) {
      const std::size_t room = kMaxOutputLineBytes - std::min(kMaxOutputLineBytes, pending_.size());
      pending_.append(piece.substr(0, std::min(piece.size(), room)));
      lines.add(pending_);
      pending_.clear();
      open_line_ = false;
    } else {
      // A line that lies whole in these bytes goes straight to the batch, without a copy through
      // pending_.
      lines.add(piece.substr(0, std::min(piece.size(), kMaxOutputLineBytes)));
    }
    bytes.remove_prefix(end + 1);
  }
}

void LineSplitter::finish(LineBatch& lines) {
  // Output that ended in a line feed leaves no open line, so no empty line is added.
  if (!open_line_) return;
  lines.add(pending_);
  pending_.clear();
  open_line_ = false;
}

OutputLines::OutputLines(OutputPipes pipes) : pipes_(std::move(pipes)) {
  for (const auto& pipe : {pipes_.out, pipes_.err}) {
    if (!pipe) continue;
    {
      std::lock_guard lock(mutex_);
      // Counted before the thread starts, because the thread lowers the count itself and may end
      // before this loop goes on.
      ++open_readers_;
    }
    try {
      readers_.emplace_back([this, pipe] { read_all(pipe); });
    } catch (const std::system_error&) {
      // Without a thread this pipe is not read; the run still ends with its process.
      std::lock_guard lock(mutex_);
      --open_readers_;
    }
  }
}

OutputLines::~OutputLines() {
  // The pipes are stopped first, as a reader still blocked in a read would keep join waiting.
  stop();
  for (auto& reader : readers_) {
    if (reader.joinable()) reader.join();
  }
}

void OutputLines::read_all(const std::shared_ptr<OutputPipe>& pipe) {
  LineSplitter splitter;
  LineBatch lines;
  char buffer[kReadBuffer];
  const auto hand_over = [&] {
    if (lines.empty()) return;
    std::lock_guard lock(mutex_);
    queue_.push_back(std::exchange(lines, LineBatch{}));
    changed_.notify_all();
  };
  for (;;) {
    const auto got = pipe->read(buffer, sizeof buffer);
    // A failed read ends the loop just as the end of the pipe does.
    if (!got || *got == 0) break;
    splitter.feed(std::string_view(buffer, *got), lines);
    hand_over();
  }
  // The unfinished last line is queued before the count falls; the other way round, next() could
  // report Ended with that line still to come.
  splitter.finish(lines);
  hand_over();
  std::lock_guard lock(mutex_);
  --open_readers_;
  changed_.notify_all();
}

std::vector<LineBatch> OutputLines::take() {
  std::lock_guard lock(mutex_);
  std::vector<LineBatch> batches(std::make_move_iterator(queue_.begin()),
                                 std::make_move_iterator(queue_.end()));
  queue_.clear();
  return batches;
}

OutputLines::Next OutputLines::next(LineBatch& lines, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return !queue_.empty() || open_readers_ == 0; });
  // The queue is looked at before the count, so batches left by ended readers are still delivered.
  if (!queue_.empty()) {
    lines = std::move(queue_.front());
    queue_.pop_front();
    return Next::Lines;
  }
  return open_readers_ == 0 ? Next::Ended : Next::Timeout;
}

bool OutputLines::wait_ended(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // True says that reading is over, not that the queue is empty; take() or next() still has to
  // fetch the rest.
  return changed_.wait_for(lock, limit, [&] { return open_readers_ == 0; });
}

void OutputLines::wait_all_ended() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return open_readers_ == 0; });
}

void OutputLines::stop() {
  for (const auto& pipe : {pipes_.out, pipes_.err}) {
    if (pipe) pipe->stop();
  }
}

}  // namespace pm
