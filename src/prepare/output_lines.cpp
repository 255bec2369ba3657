#include "prepare/output_lines.hpp"

#include <algorithm>
#include <cstring>

#include "util/unicode_text.hpp"

namespace pm {
namespace {

constexpr std::size_t kReadBuffer = 8 * 1024;

// Only the end is trimmed: leading blanks belong to the line.
std::string cleaned_line(std::string_view bytes) {
  std::string line = lossy_utf8(bytes);
  line.resize(trim_unicode_end(line).size());
  return line;
}

}  // namespace

void LineSplitter::feed(std::string_view bytes, std::vector<std::string>& lines) {
  while (!bytes.empty()) {
    had_bytes_ = true;
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    const std::size_t end =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data())
              : bytes.size();
    const std::size_t room = kMaxOutputLineBytes - std::min(kMaxOutputLineBytes, pending_.size());
    pending_.append(bytes.substr(0, std::min(end, room)));
    if (!found) return;
    complete(lines);
    bytes.remove_prefix(end + 1);
  }
}

void LineSplitter::finish(std::vector<std::string>& lines) {
  if (had_bytes_) complete(lines);
}

void LineSplitter::complete(std::vector<std::string>& lines) {
  lines.push_back(cleaned_line(pending_));
  pending_.clear();
  had_bytes_ = false;
}

OutputLines::OutputLines(OutputPipes pipes) : pipes_(std::move(pipes)) {
  for (const auto& pipe : {pipes_.out, pipes_.err}) {
    if (!pipe) continue;
    {
      std::lock_guard lock(mutex_);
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
  stop();
  for (auto& reader : readers_) {
    if (reader.joinable()) reader.join();
  }
}

void OutputLines::read_all(const std::shared_ptr<OutputPipe>& pipe) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  char buffer[kReadBuffer];
  const auto hand_over = [&] {
    if (lines.empty()) return;
    std::lock_guard lock(mutex_);
    for (auto& line : lines) queue_.push_back(std::move(line));
    lines.clear();
    changed_.notify_all();
  };
  for (;;) {
    const auto got = pipe->read(buffer, sizeof buffer);
    if (!got || *got == 0) break;
    splitter.feed(std::string_view(buffer, *got), lines);
    hand_over();
  }
  splitter.finish(lines);
  hand_over();
  std::lock_guard lock(mutex_);
  --open_readers_;
  changed_.notify_all();
}

std::vector<std::string> OutputLines::take() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines(std::make_move_iterator(queue_.begin()),
                                 std::make_move_iterator(queue_.end()));
  queue_.clear();
  return lines;
}

OutputLines::Next OutputLines::next(std::string& line, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return !queue_.empty() || open_readers_ == 0; });
  if (!queue_.empty()) {
    line = std::move(queue_.front());
    queue_.pop_front();
    return Next::Line;
  }
  return open_readers_ == 0 ? Next::Ended : Next::Timeout;
}

bool OutputLines::wait_ended(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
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
