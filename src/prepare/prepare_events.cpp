/*
 * Shapes preparation progress and failures into JSON, delivers progress events, and boils raw
 * output down to short excerpts. A file goes through file_excerpt_lines, which reads its tail,
 * repairs the encoding and drops a cut first line, then through excerpt_lines, which cleans,
 * splits, trims and caps. Foreground progress travels through the caller's sink and delivery
 * errors end there; background progress goes to emit_event with no such guard.
 */
#include "prepare/prepare_events.hpp"

#include "platform/files.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

constexpr std::size_t kExcerptLines = 30;
constexpr std::size_t kExcerptLineChars = 400;
constexpr std::uint64_t kExcerptFileBytes = 65536;

// Carriage return is not kept, so "a\r\nb" splits into "a" and "b", while "10%\r20%" becomes the
// single line "10%20%". Delete and 128 to 159 go too.
bool kept_char(char32_t c) { return c == 9 || c == 10 || (c >= 32 && c <= 126) || c >= 160; }

bool ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Control characters and escape sequences out; line feeds stay.
std::string cleaned(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const CodePoint cp = decode_utf8_at(text, i);
    if (cp.value == 27) {
      i += cp.length;
      if (i >= text.size()) break;
      if (text[i] == '[') {
        // A control sequence: up to and including its final letter.
        std::size_t j = i + 1;
        while (j < text.size() && !ascii_letter(static_cast<unsigned char>(text[j]))) ++j;
        // With no closing letter before the text ends, the remainder is dropped, so half a
        // sequence never shows as text.
        if (j >= text.size()) break;
        i = j + 1;
      }
      continue;
    }
    if (kept_char(cp.value)) out.append(text.substr(i, cp.length));
    i += cp.length;
  }
  return out;
}

std::string first_chars(std::string_view line, std::size_t chars) {
  std::size_t i = 0;
  // Steps by whole code points, so the cut never lands inside a multi-byte character.
  for (std::size_t n = 0; n < chars && i < line.size(); ++n) i += decode_utf8_at(line, i).length;
  return std::string(line.substr(0, i));
}

}  // namespace

Json progress_json(const PrepareProgress& progress) {
  Json out = Json::object();
  out["tag"] = progress.tag;
  out["stage"] = progress.stage;
  out["done"] = progress.done;
  out["total"] = progress.total;
  // Tests for presence, not value: an estimate of 0 seconds is sent as 0, not as null.
  out["eta_s"] = progress.eta_s ? Json(*progress.eta_s) : Json(nullptr);
  return out;
}

Json failure_part_json(const FailurePart& part) {
  Json out = Json::object();
  out["source"] = part.source;
  out["lines"] = part.lines;
  return out;
}

Json prepare_failed_json(const PrepareFailed& failed) {
  Json out = Json::object();
  out["tag"] = failed.tag;
  out["why"] = failed.why;
  Json parts = Json::array();
  for (const FailurePart& part : failed.parts) parts.push_back(failure_part_json(part));
  out["parts"] = std::move(parts);
  return out;
}

void emit_progress_event(EventSink& sink, std::string_view name, const PrepareProgress& progress) {
  try {
    sink.emit(std::string(name), progress_json(progress));
  } catch (...) {
    // Progress is informative only; a host that cannot deliver it does not stop the run.
  }
}

ProgressCallback prepare_progress_emitter(EventSink& sink) {
  // The sink is held by reference, so it must outlive the returned callback.
  return [&sink](const PrepareProgress& progress) {
    emit_progress_event(sink, kPrepareProgressEvent, progress);
  };
}

void emit_bg_prepare_progress(const PrepareProgress& progress) {
  emit_event(std::string(kBgPrepareProgressEvent), progress_json(progress));
}

std::vector<std::string> excerpt_lines(std::string_view text) {
  // Cleaning comes before splitting, so a line holding only escape sequences turns empty and is
  // skipped, and removed characters do not count towards the line limit.
  const std::string clean = cleaned(text);
  std::vector<std::string> lines;
  std::string_view rest = clean;
  while (true) {
    const std::size_t end = rest.find('\n');
    const std::string_view piece = trim_unicode_end(rest.substr(0, end));
    if (!piece.empty()) lines.push_back(first_chars(piece, kExcerptLineChars));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (lines.size() > kExcerptLines) {
    // Drops from the front to keep the newest lines: of 45, the first 15 go.
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kExcerptLines));
  }
  return lines;
}

std::vector<std::string> file_excerpt_lines(const std::filesystem::path& file) {
  // The platform's reader refuses a FIFO or a device in the log's place without waiting on it.
  const auto tail = read_file_tail(file, kExcerptFileBytes);
  if (!tail) return {};
  std::string text = lossy_utf8(tail->bytes);
  if (tail->cut) {
    // The first line is cut; it is not shown at all.
    const std::size_t feed = text.find('\n');
    // A tail without a line feed is one cut line, so the excerpt is empty.
    text = feed == std::string::npos ? std::string() : text.substr(feed + 1);
  }
  return excerpt_lines(text);
}

}  // namespace pm
