/*
 * Condenses a run log into frame rates, counts and a duration. The file arrives in pieces, which
 * are cut into bounded lines; each line is made valid UTF-8, stripped of terminal sequences,
 * checked for its severity and searched for the report markers. Reports become windows in a list,
 * and the summary is computed from that list at the end. Lines must be fed in log order, because
 * hitch lines count towards the next report of one kind and a draw-call line completes the window
 * before it.
 */
#include "perf/perf.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "perf/record_fields.hpp"
#include "platform/files.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kReadBuffer = 256 * 1024;
// The most bytes of one line that are held or handed to the log, so a file without line feeds
// cannot make the buffer grow without limit.
constexpr std::size_t kLineWindow = 64 * 1024;
constexpr char kEsc = '\x1b';

void add_saturating(std::uint32_t& count, std::uint32_t more) {
  // Compares with the room that is left, since adding first could wrap: at one below the maximum,
  // adding 5 gives the maximum.
  count = more > kU32Max - count ? kU32Max : count + more;
}

bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_number_char(char c) { return is_digit(c) || c == '.'; }
bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// A run of digits and points read as a decimal number: at least one digit, at most one point.
std::optional<double> read_decimal(std::string_view run) {
  // "5." and ".5" both read as numbers, while "." alone has no digit and is refused by the next
  // test.
  if (std::count(run.begin(), run.end(), '.') > 1) return std::nullopt;
  if (std::none_of(run.begin(), run.end(), is_digit)) return std::nullopt;
  double value = 0.0;
  const auto [end, ec] =
      std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // A number too large for a double is infinite, one too small is 0.
    const std::string_view whole = run.substr(0, run.find('.'));
    // A nonzero digit before the point shows that the number was too large; otherwise it can only
    // have been too small.
    const bool large = std::any_of(whole.begin(), whole.end(), [](char c) { return c > '0'; });
    return large ? std::numeric_limits<double>::infinity() : 0.0;
  }
  if (ec != std::errc() || end != run.data() + run.size()) return std::nullopt;
  return value;
}

// A run read as a count: digits only, fitting 32 bits.
std::optional<std::uint32_t> read_count(std::string_view run) {
  // A point makes the run fail, so "12.5" is not a count. An empty run fails too, and 4294967296
  // is refused by from_chars as out of range.
  if (run.empty() || !std::all_of(run.begin(), run.end(), is_digit)) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
  if (ec != std::errc() || end != run.data() + run.size()) return std::nullopt;
  return value;
}

// An unsigned 32-bit number as the standard number reader takes it: digits, optionally after
// one "+".
std::optional<std::uint32_t> read_u32_field(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return read_count(text);
}

// The line without its line end and without terminal colour and control sequences.
void clean_line(std::string_view raw, std::string& out) {
  while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
  out.clear();
  // Most of the work is skipped for a line without an escape, which is copied whole.
  if (raw.find(kEsc) == std::string_view::npos) {
    out.assign(raw);
    return;
  }
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] != kEsc) {
      out.push_back(raw[i++]);
      continue;
    }
    if (i + 1 < raw.size() && raw[i + 1] == '[') {
      // Runs up to and including the first character from "@" to "~"; one still open at the
      // end of the line takes the rest of it.
      std::size_t j = i + 2;
      while (j < raw.size() && !(raw[j] >= 0x40 && raw[j] <= 0x7E)) ++j;
      // With a sequence still open, j equals the size and i goes one past it, which ends the loop.
      // In an escape followed by "[31mWARN" the scan stops at "m" and "WARN" is kept. It starts
      // after the "[" because that character itself lies in the closing range.
      i = j + 1;
    } else {
      ++i;  // the escape alone; what follows it stays
    }
  }
}

// The first two pieces of a line split at ASCII white space.
std::pair<std::string_view, std::optional<std::string_view>> first_two_pieces(
    std::string_view line) {
  // Moves the caller's position past the piece it returns, so a second call goes on where the
  // first stopped. The pieces are views into the line and live no longer than it does.
  const auto next_piece = [&](std::size_t& at) -> std::optional<std::string_view> {
    while (at < line.size() && is_ascii_space(line[at])) ++at;
    if (at == line.size()) return std::nullopt;
    const std::size_t begin = at;
    while (at < line.size() && !is_ascii_space(line[at])) ++at;
    return line.substr(begin, at - begin);
  };
  std::size_t at = 0;
  const auto first = next_piece(at);
  if (!first) return {std::string_view(), std::nullopt};
  return {*first, next_piece(at)};
}

bool is_timestamp_piece(std::string_view piece) {
  // Twenty characters is the length of a timestamp without a fraction, such as
  // 2025-03-14T21:07:33Z; fractions only make it longer.
  return piece.size() >= 20 && is_digit(piece.front()) && piece.back() == 'Z';
}

// IEEE total order, so that the sort is well defined for every value.
bool total_less(double a, double b) {
  auto key = [](double v) {
    auto bits = std::bit_cast<std::int64_t>(v);
    // For a negative number the shifts give a mask of every bit but the sign, so larger magnitudes
    // sort lower; for a positive one the mask is 0. A plain < would break the ordering std::sort
    // requires as soon as a NaN appeared.
    return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
  };
  return key(a) < key(b);
}

bool is_valid(const FrameWindow& w) {
  // Written as a negated condition so that a NaN median is refused as well.
  if (!(w.presents >= 5 && w.median_ms > 0.0)) return false;
  // When the draw calls are known they decide; otherwise a median of at least 4 ms is asked for. A
  // 3 ms window with 60 draws counts, but the same window without a draw figure does not.
  return w.draws ? *w.draws >= 50.0 : w.median_ms >= 4.0;
}

// Cuts the file's pieces into reads, each up to and including its line feed and at most 64 KiB,
// and gives the log each read that starts a line: the rest of an over-long line is skipped.
class LineFeeder {
 public:
  // Only a reference is kept, so the log must outlive the feeder.
  explicit LineFeeder(FrameTimeLog& log) : log_(log) {}

  void feed(std::string_view piece) {
    while (!piece.empty()) {
      // Between reads carry_ is always shorter than the window, so room is at least 1 and each
      // turn of the loop consumes something.
      const std::size_t room = kLineWindow - carry_.size();
      const std::size_t take = std::min(room, piece.size());
      const void* lf = std::memchr(piece.data(), '\n', take);
      const std::size_t n = lf ? static_cast<const char*>(lf) - piece.data() + 1 : take;
      // A read is complete at a line feed or when the window is full. A 100 KiB line gives a first
      // read of 64 KiB, which the log sees, and a second of 36 KiB, which hand drops.
      if (lf || n == room) {
        // A read that lies wholly inside the piece is passed on without copying; only one that
        // spans pieces goes through carry_.
        if (carry_.empty()) {
          hand(piece.substr(0, n));
        } else {
          carry_.append(piece.data(), n);
          hand(carry_);
          carry_.clear();
        }
      } else {
        carry_.append(piece.data(), n);
      }
      piece.remove_prefix(n);
    }
  }

  // Hands over a last line that has no line feed. It belongs after the last feed.
  void finish() {
    if (!carry_.empty()) hand(carry_);
    carry_.clear();
  }

 private:
  // The read must not be empty, since its last byte is examined. The flag is updated for skipped
  // reads too, so every further part of an over-long line is dropped until one ends in a line
  // feed.
  void hand(std::string_view read) {
    if (!after_cut_) log_.add_line(read);
    after_cut_ = read.back() != '\n';
  }

  FrameTimeLog& log_;
  std::string carry_;
  bool after_cut_ = false;  // the previous read ended inside its line
};

using perf_fields::field;
// The keys in the order they are written.
const std::array<perf_fields::Field<Summary>, 11> kSummaryFields = {{
    field<Summary, &Summary::light_fps>("light_fps"),
    field<Summary, &Summary::world_fps>("world_fps"),
    field<Summary, &Summary::all_fps>("all_fps"),
    field<Summary, &Summary::windows>("windows"),
    field<Summary, &Summary::long_frames>("long_frames"),
    field<Summary, &Summary::errors>("errors"),
    field<Summary, &Summary::minutes>("minutes"),
    field<Summary, &Summary::light_windows>("light_windows"),
    field<Summary, &Summary::world_windows>("world_windows"),
    field<Summary, &Summary::low_fps>("low_fps"),
    field<Summary, &Summary::warnings>("warnings"),
}};

// A report line: the presents after `presents_marker`, the median; nothing when either does
// not read.
std::optional<FrameWindow> report_window(std::string_view line, std::string_view rest,
                                         std::string_view presents_marker) {
  const auto presents = number_after(rest, presents_marker).and_then(read_count);
  const auto median_ms = number_after(rest, "median").and_then(read_decimal);
  if (!presents || !median_ms) return std::nullopt;
  FrameWindow w;
  w.presents = *presents;
  w.median_ms = *median_ms;
  // The time is taken from the whole line because the timestamp stands at its start, ahead of the
  // marker where rest begins.
  w.time_of_day = parse_log_time(line);
  return w;
}

}  // namespace

double round_one_decimal(double value) { return std::round(value * 10.0) / 10.0; }

std::optional<double> median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end(), total_less);
  const std::size_t n = values.size();
  // For 30, 40, 50 and 60 the middle values are 40 and 50, giving 45.0.
  const double middle = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) * 0.5;
  return round_one_decimal(middle);
}

std::optional<std::string_view> number_after(std::string_view text, std::string_view marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + marker.size();
  while (i < text.size()) {
    // White space may be several bytes long in UTF-8, so the position moves by whole characters.
    // For "median 16.7 ms" and the marker "median" the result is "16.7", a view into the text.
    const CodePoint cp = decode_utf8_at(text, i);
    if (!is_unicode_space(cp.value)) break;
    i += cp.length;
  }
  std::size_t end = i;
  while (end < text.size() && is_number_char(text[end])) ++end;
  return text.substr(i, end - i);
}

std::optional<double> number_before(std::string_view text, std::string_view marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view before = text.substr(0, at);
  while (!before.empty()) {
    // Walks back over continuation bytes to the first byte of the last character, so that
    // multi-byte white space is recognised and removed whole.
    std::size_t start = before.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(before[start]) & 0xC0) == 0x80) --start;
    if (!is_unicode_space(decode_utf8_at(before, start).value)) break;
    before = before.substr(0, start);
  }
  std::size_t begin = before.size();
  while (begin > 0 && is_number_char(before[begin - 1])) --begin;
  // With no digits before the marker the run is empty and read_decimal gives nothing.
  return read_decimal(before.substr(begin));
}

std::optional<std::uint32_t> parse_log_time(std::string_view line) {
  // True where a character starts or the line ends; cutting at any other place would split a
  // multi-byte character.
  const auto boundary = [&](std::size_t i) {
    return i == line.size() || (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
  };
  if (line.size() < 19 || !boundary(11) || !boundary(19)) return std::nullopt;
  // Hours, minutes and seconds: the first three pieces of the eight bytes split at ":".
  const std::string_view clock = line.substr(11, 8);
  std::uint32_t parts[3] = {};
  std::size_t begin = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    // With too few colons the previous piece ran to the end and begin is now past it: "12345678"
    // leaves begin at 9 and is refused.
    if (begin > clock.size()) return std::nullopt;
    const std::size_t colon = std::min(clock.find(':', begin), clock.size());
    const auto value = read_u32_field(clock.substr(begin, colon - begin));
    if (!value) return std::nullopt;
    parts[i] = *value;
    begin = colon + 1;
  }
  // 21:07:33 gives 75600 + 420 + 33 = 76053.
  return parts[0] * 3600u + parts[1] * 60u + parts[2];
}

void FrameTimeLog::add_line(std::string_view raw) {
  std::string_view line = raw;
  // Declared outside the branch because line may become a view of it and is used until cleaning is
  // done.
  std::string converted;
  if (!is_valid_utf8(line)) {
    converted = to_valid_utf8(line);
    line = converted;
  }
  clean_line(line, cleaned_);
  count_severity(cleaned_);
  read_markers(cleaned_);
}

void FrameTimeLog::count_severity(std::string_view line) {
  const auto [first, second] = first_two_pieces(line);
  // On a timestamped line only the second piece decides, so the word ERROR inside a message is not
  // counted. Lines without a timestamp can add errors but not warnings.
  if (second && is_timestamp_piece(first)) {
    if (*second == "WARN") add_saturating(warnings_, 1);
    if (*second == "ERROR") add_saturating(errors_, 1);
    return;
  }
  if (contains(line, " ERROR ")) add_saturating(errors_, 1);
}

void FrameTimeLog::read_markers(std::string_view line) {
  static constexpr std::string_view kFrameTimes = "frame times: ";
  static constexpr std::string_view kBetween = "times between presents over ";
  if (const std::size_t at = line.find(kFrameTimes); at != std::string_view::npos) {
    const std::string_view rest = line.substr(at);
    auto w = report_window(line, rest, "frame times:");
    if (!w) return;
    if (const auto over = number_before(rest, " over 100 ms")) {
      // Clamped first because converting a double outside the 32-bit range is undefined. Without a
      // readable figure the count stays 0.
      w->long_frames = static_cast<std::uint32_t>(std::clamp(*over, 0.0, double{kU32Max}));
    }
    windows_.push_back(*w);
    return;
  }
  if (const std::size_t at = line.find(kBetween); at != std::string_view::npos) {
    auto w = report_window(line, line.substr(at), "presents over");
    if (!w) return;
    // This kind of report is given the hitches counted since the last one of its kind. The counter
    // is reset only once the report has been read, so an unreadable one leaves them for the next.
    w->long_frames = hitches_;
    hitches_ = 0;
    windows_.push_back(*w);
    return;
  }
  if (contains(line, "hitch: frame interval exceeded")) {
    const auto dt = number_after(line, "dt_ms=").and_then(read_decimal);
    if (dt && *dt > 100.0) add_saturating(hitches_, 1);
    return;
  }
  if (contains(line, " draws/frame")) {
    // The figure goes to the latest window and the first one read is kept; a draw-call line before
    // any report is ignored.
    if (!windows_.empty() && !windows_.back().draws) {
      windows_.back().draws = number_before(line, " draws/frame");
    }
  }
}

Summary FrameTimeLog::summary() const {
  Summary s;
  std::vector<double> all, light, world;
  for (const FrameWindow& w : windows_) {
    if (!is_valid(w)) continue;
    const double rate = 1000.0 / w.median_ms;
    all.push_back(rate);
    // Up to 2500 draws a window is light, above that world. One without a draw figure counts only
    // in the overall rate.
    if (w.draws) (*w.draws <= 2500.0 ? light : world).push_back(rate);
    add_saturating(s.long_frames, w.long_frames);
  }
  const auto count = [](std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, kU32Max));
  };
  // The sizes must be taken before the lists are moved into median below.
  s.windows = count(all.size());
  s.light_windows = count(light.size());
  s.world_windows = count(world.size());
  s.light_fps = median(std::move(light));
  s.world_fps = median(std::move(world));
  if (all.size() >= 10) {
    std::vector<double> sorted = all;
    std::sort(sorted.begin(), sorted.end(), total_less);
    // Takes the rate a tenth of the way up from the slowest: with 10 windows that is index 1, with
    // 25 index 2. A copy is sorted, as all is still needed for its own median.
    s.low_fps = round_one_decimal(sorted[sorted.size() / 10]);
  }
  s.all_fps = median(std::move(all));
  if (!windows_.empty() && windows_.front().time_of_day && windows_.back().time_of_day) {
    // The day is added before the remainder so that a run across midnight comes out right: from
    // 23:50 to 00:10 is 600 - 85800 + 86400 = 1200 seconds, or 20.0 minutes. Windows that fail
    // is_valid still mark the start and end.
    const std::uint32_t d =
        (*windows_.back().time_of_day - *windows_.front().time_of_day + 86'400u) % 86'400u;
    s.minutes = round_one_decimal(d / 60.0);
  }
  s.errors = errors_;
  s.warnings = warnings_;
  return s;
}

Json summary_to_json(const Summary& s) { return perf_fields::write_record(s, kSummaryFields); }

Result<Summary> summary_from_json(const JsonNode& node) {
  return perf_fields::read_record(node, "Summary", kSummaryFields);
}

std::optional<Summary> parse_frame_times(const std::filesystem::path& path) {
  // The platform's reader shares the log (the game's script may rename or delete it while it is
  // read) and refuses a FIFO or a device without waiting on it.
  FrameTimeLog log;
  LineFeeder lines(log);
  const auto read =
      read_file_pieces(path, kReadBuffer, [&](std::string_view piece) { lines.feed(piece); });
  // A read that fails part of the way discards the figures gathered so far.
  if (!read) return std::nullopt;
  // Must come before the summary, or a last line without a line feed would be missing from it.
  lines.finish();
  return log.summary();
}

}  // namespace pm
