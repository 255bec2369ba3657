/*
 * Reads the newest record of a crash log and boils it down to a few short texts. crash_log_reason
 * takes the record's lines, picks out the ones with known markers, and passes each text through
 * Shown, which spaces it, filters it and only then cuts it. The reason is worked out last, because
 * a removal text found earlier takes precedence over anything in the lines. squeeze_text does both
 * the spacing and the cutting, counting characters and not bytes.
 */
#include "report/crash_reason.hpp"

#include "util/ascii.hpp"
#include "util/text_lines.hpp"
#include "util/unicode_text.hpp"

namespace pm {

namespace {

// The trimmed, non-empty lines of the newest record (a record starts with "unix time ").
std::vector<std::string_view> record_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : text_lines(text)) {
    if (line.starts_with("unix time ")) {
      // Dropping what was gathered at each header leaves only the last record at the end. The test
      // runs before the trim, so an indented header counts as an ordinary line.
      lines.clear();
      continue;
    }
    line = trim_unicode(line);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// The marker must be in the line; both callers look for it first. Without it, find gives npos and
// the sum wraps round.
std::string after_marker(std::string_view line, std::string_view marker) {
  return std::string(line.substr(line.find(marker) + marker.size()));
}

// A text of the record as the summary shows it: single-spaced, filtered, then squeezed.
struct Shown {
  const CrashTextFilter& filter;
  std::string filtered(std::string_view text) const {
    std::string spaced = single_spaced(text);
    return filter ? filter(spaced) : spaced;
  }
  std::string operator()(std::string_view text, std::size_t limit) const {
    return squeeze_text(filtered(text), limit);
  }
};

// Splits the line into the engine's part and the flights' part, at the last "; " before the
// flights marker, so that a count in front of the word stays with the flights. In "host GPU A; 2
// flights in the line" the marker is at 14 and the separator at 10, so the split is at 12: engine
// "host GPU A", flights "2 flights in the line". Without a marker the whole line is the engine's
// and flights stays unset.
void read_engine_line(std::string_view line, CrashSummary& summary, const Shown& shown) {
  std::size_t m = line.find("flights in the line");
  if (m == std::string_view::npos) m = line.find("flights: ");
  if (m == std::string_view::npos) {
    summary.engine = shown(line, 500);
    return;
  }
  std::size_t split = m;
  if (m > 0) {
    const std::size_t sep = line.rfind("; ", m - 1);
    if (sep != std::string_view::npos) split = sep + 2;
  }
  std::string_view head = line.substr(0, split);
  while (!head.empty() && (head.back() == ';' || head.back() == ' ')) head.remove_suffix(1);
  summary.engine = shown(head, 500);
  summary.flights = shown(line.substr(split), 600);
}

// The words of a text split at white space.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0, word_start = std::string_view::npos;
  while (at < text.size()) {
    const CodePoint cp = decode_utf8_at(text, at);
    if (is_unicode_space(cp.value)) {
      if (word_start != std::string_view::npos)
        words.push_back(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (word_start == std::string_view::npos) {
      word_start = at;
    }
    at += cp.length;
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

bool is_code_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The reason, from texts that went through the filter whole: a word taken from a line, or a
// line cut short, could otherwise hold a part of a personal value that the filter no longer
// recognises. The removal text comes filtered already. What the reason is made of is filtered
// once more, as it is shown on its own.
std::string reason_of(const std::vector<std::string_view>& lines,
                      const std::optional<std::string>& removal, const Shown& shown) {
  const auto filtered = [&](std::string text) { return shown.filter ? shown.filter(text) : text; };
  if (removal) {
    std::string_view before = *removal;
    before = before.substr(0, before.find(';'));
    const auto words = words_of(before);
    // The third word before the first semicolon is taken as the cause: "a b c; d" gives "device
    // removed c". With fewer words the general phrase stands alone.
    return filtered(words.size() >= 3 ? "device removed " + std::string(words[2])
                                      : "device removed");
  }
  for (std::string_view line : lines) {
    if (line.find("EXCEPTION_") == std::string_view::npos) continue;
    const std::string whole = shown.filtered(line);
    const std::size_t at = whole.find("EXCEPTION_");
    // The filter may have replaced the very part that matched, so the name is looked for again in
    // the filtered line, and the next line is tried if it is gone.
    if (at == std::string::npos) continue;
    std::size_t end = at;
    while (end < whole.size() && is_code_char(whole[end])) ++end;
    return filtered(whole.substr(at, end - at));
  }
  // lines.front() needs at least one line, which crash_log_reason has checked before it calls
  // here.
  const std::string first = to_ascii_lower(lines.front());
  for (const char* word : {"access violation", "panic", "device removed"}) {
    if (first.find(word) != std::string::npos) return filtered(word);
  }
  std::string_view fallback = lines.front();
  while (fallback.starts_with("morva:")) fallback.remove_prefix(6);
  return shown(trim_unicode(fallback), 50);
}

}  // namespace

std::string single_spaced(std::string_view text) {
  return squeeze_text(text, std::string_view::npos);
}

std::string squeeze_text(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t characters = 0;
  bool pending_space = false;
  // With limit 4, "ab cd" counts five characters; the cut is noted after "ab ", three characters,
  // and the ellipsis makes the fourth.
  std::size_t cut_at = std::string::npos;  // the end of the first limit - 1 characters
  for (std::size_t at = 0; at < text.size();) {
    const CodePoint cp = decode_utf8_at(text, at);
    if (is_unicode_space(cp.value)) {
      // A space is only remembered here and written before the next visible character. Leading
      // space is dropped because out is still empty, and trailing space because no character
      // follows.
      pending_space = !out.empty();
    } else {
      if (pending_space) {
        // The written space counts as a character too, so the cut can fall just before it.
        if (characters + 1 == limit) cut_at = out.size();
        out.push_back(' ');
        ++characters;
        pending_space = false;
      }
      if (characters + 1 == limit) cut_at = out.size();
      out.append(text.substr(at, cp.length));
      ++characters;
    }
    at += cp.length;
  }
  if (characters <= limit) return out;
  // A limit of 0 never sets cut_at, so resizing to it would ask for npos characters.
  if (limit == 0) return {};
  out.resize(cut_at);
  out.append("\u2026");
  return out;
}

std::optional<CrashSummary> crash_log_reason(std::string_view text, const CrashTextFilter& filter) {
  const auto lines = record_lines(text);
  if (lines.empty()) return std::nullopt;
  const Shown shown{filter};
  CrashSummary summary;
  for (std::string_view line : lines) {
    // The first line with a marker wins. The optional counts as set even when the text after the
    // marker is empty, so later lines do not replace it and the reason still speaks of a removal.
    if (!summary.removal && line.find("removal summary:") != std::string_view::npos) {
      summary.removal = shown(after_marker(line, "removal summary:"), 400);
    }
    if (!summary.dump && line.find("minimal dump:") != std::string_view::npos) {
      summary.dump = shown(after_marker(line, "minimal dump:"), 200);
    }
    if (!summary.engine && line.size() > 7 && line.starts_with("host GPU")) {
      read_engine_line(line, summary, shown);
    }
  }
  for (std::size_t i = 0; i < lines.size() && i < 3; ++i) {
    summary.lines.push_back(shown(lines[i], 200));
  }
  summary.reason = reason_of(lines, summary.removal, shown);
  return summary;
}

}  // namespace pm
