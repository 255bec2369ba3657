#include "report/redact.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/services.hpp"
#include "prepare/markers.hpp"
#include "report/case_fold.hpp"
#include "state/config.hpp"
#include "state/paths.hpp"
#include "util/ascii.hpp"
#include "util/json.hpp"
#include "util/path_text.hpp"
#include "util/unicode_text.hpp"

#ifndef PM_CHAT_WEBHOOK_HOST
#error "PM_CHAT_WEBHOOK_HOST must name the chat service's host"
#endif

namespace pm {

namespace {

// ---------------------------------------------------------------------------------------------
// Stage 1: the personal values, in any letter case
// ---------------------------------------------------------------------------------------------

// Positions in a changed copy of a text mapped back onto the text. The map works character by
// character, so one character whose form in the copy has another length moves nothing else:
// a match lands on the characters it was found in, and one that covers part of a character's
// form takes that whole character. Only the changed characters are listed; between them the
// two texts run byte for byte.
struct PositionMap {
  std::vector<FoldChange> spans;

  // The first byte of the text behind the copy's byte at `at`.
  std::size_t text_start(std::size_t at) const {
    const FoldChange* s = span_before(at);
    if (s == nullptr) return at;
    if (at < s->folded_at + s->folded_length) return s->text_at;
    return s->text_at + s->text_length + (at - s->folded_at - s->folded_length);
  }
  // The end in the text of the copy's bytes that end at `end` (> 0).
  std::size_t text_end(std::size_t end) const {
    const std::size_t last = end - 1;
    const FoldChange* s = span_before(last);
    if (s == nullptr) return end;
    if (last < s->folded_at + s->folded_length) return s->text_at + s->text_length;
    return s->text_at + s->text_length + (end - s->folded_at - s->folded_length);
  }

 private:
  const FoldChange* span_before(std::size_t at) const {
    auto it = std::upper_bound(spans.begin(), spans.end(), at,
                               [](std::size_t v, const FoldChange& s) { return v < s.folded_at; });
    return it == spans.begin() ? nullptr : &*(it - 1);
  }
};

// The text in its compared form (case-folded and canonically decomposed, every run of
// separators one backslash), with the map back to the text: through the joining of the runs,
// the fold, and before it through the reading of the text's escapes when the form is that of
// the text with its escapes read.
struct FoldedText {
  std::string lower;
  PositionMap joining;
  PositionMap folding;
  PositionMap unescaping;

  std::size_t text_start(std::size_t at) const {
    return unescaping.text_start(folding.text_start(joining.text_start(at)));
  }
  std::size_t text_end(std::size_t end) const {
    return unescaping.text_end(folding.text_end(joining.text_end(end)));
  }
};

// Every run of backslashes in a folded text (where a slash is one too) as a single one: a
// path's separator is written doubled in JSON, as "\/" by some JSON writers and "//" by
// hand, and each of a value's separators stands for any run of them, as the folder after a
// "users" folder is found after any run. Each joined run is listed when `joined` is given.
std::string join_separator_runs(std::string folded, std::vector<FoldChange>* joined) {
  std::size_t at = folded.find("\\\\");
  if (at == std::string::npos) return folded;
  std::string out;
  out.reserve(folded.size());
  std::size_t copied = 0;
  for (; at != std::string::npos; at = folded.find("\\\\", at)) {
    std::size_t end = at + 2;
    while (end < folded.size() && folded[end] == '\\') ++end;
    out.append(folded, copied, at + 1 - copied);
    if (joined != nullptr) joined->push_back({out.size() - 1, 1, at, end - at});
    copied = at = end;
  }
  out.append(folded, copied);
  return out;
}

std::optional<FoldedText> fold(std::string_view text) {
  FoldedText folded;
  auto lower = fold_text(text, &folded.folding.spans);
  if (!lower) return std::nullopt;
  folded.lower = join_separator_runs(std::move(*lower), &folded.joining.spans);
  return folded;
}

// The "\uXXXX" escape of JSON text at `at` (digits of either case), or the two that spell a
// surrogate pair: the character it stands for and the length of the escape. Nothing for a
// lone surrogate, which stands for no character. Whether another backslash escapes this one is
// the caller's to know.
std::optional<CodePoint> unicode_escape_at(std::string_view text, std::size_t at) {
  const auto unit = [&](std::size_t i) -> std::optional<char32_t> {
    const auto spelt = json_escape_unit_at(text, i);
    if (!spelt) return std::nullopt;
    return static_cast<char32_t>(*spelt);
  };
  const auto first = unit(at);
  if (!first || (*first >= 0xDC00 && *first <= 0xDFFF)) return std::nullopt;
  if (*first < 0xD800 || *first > 0xDBFF) return CodePoint{*first, 6};
  const auto second = unit(at + 6);
  if (!second || *second < 0xDC00 || *second > 0xDFFF) return std::nullopt;
  return CodePoint{0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00), 12};
}

// A text with its escapes of one kind read, and the map back to the text.
struct Unescaped {
  std::string text;
  PositionMap map;
};

// Builds the text with its escapes read from the lines that hold one: only those can hold a
// match that takes an escape, and one that takes none is found in the text as it stands. Each
// stretch of lines left out stands as one NUL, which no value holds, so that no match joins
// the lines around it. The escapes are given in their order; each lies within one line.
class EscapesRead {
 public:
  explicit EscapesRead(std::string_view text) : text_(text) {}

  void escape(std::size_t at, std::size_t length, char32_t read) {
    if (!out_) out_.emplace();
    if (at >= line_end_) {
      const std::size_t line_start = at == 0 ? 0 : text_.rfind('\n', at - 1) + 1;
      out_->text.append(text_.substr(copied_, line_end_ - copied_));
      leave_out(line_end_, line_start);
      copied_ = line_start;
      line_end_ = text_.find('\n', at);
      line_end_ = line_end_ == std::string_view::npos ? text_.size() : line_end_ + 1;
    }
    out_->text.append(text_.substr(copied_, at - copied_));
    const std::size_t written = out_->text.size();
    append_utf8(out_->text, read);
    out_->map.spans.push_back({written, out_->text.size() - written, at, length});
    copied_ = at + length;
  }

  // Nothing when no escape was read.
  std::optional<Unescaped> finish() {
    if (out_) {
      out_->text.append(text_.substr(copied_, line_end_ - copied_));
      leave_out(line_end_, text_.size());
    }
    return std::move(out_);
  }

 private:
  void leave_out(std::size_t from, std::size_t to) {
    if (to <= from) return;
    out_->map.spans.push_back({out_->text.size(), 1, from, to - from});
    out_->text.push_back('\0');
  }

  std::string_view text_;
  std::optional<Unescaped> out_;
  std::size_t copied_ = 0;
  std::size_t line_end_ = 0;  // after the line feed of the line of the last escape
};

// The text as JSON reads its "\uXXXX" escapes, each as the character it stands for; other
// writers than the launcher's write letters beyond ASCII so (and the .NET writers some ASCII
// signs too). A backslash is an escape's only where no backslash before it escapes it: after
// an even run of them. Nothing when the text holds no such escape.
std::optional<Unescaped> read_unicode_escapes(std::string_view text) {
  EscapesRead out(text);
  std::size_t at = text.find('\\');
  while (at != std::string_view::npos) {
    std::size_t run_end = at;
    while (run_end < text.size() && text[run_end] == '\\') ++run_end;
    const std::size_t last = run_end - 1;
    const auto escape = (run_end - at) % 2 == 1 ? unicode_escape_at(text, last) : std::nullopt;
    if (!escape) {
      at = text.find('\\', run_end);
      continue;
    }
    out.escape(last, escape->length, escape->value);
    at = text.find('\\', last + escape->length);
  }
  return out.finish();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with its percent escapes read, as a file URL writes a path
// ("file:///E:/Mis%20Juegos/Ort%C3%BAzar"): every run of "%XX" escapes as the characters its
// bytes spell in UTF-8; a byte that starts no such character as its Windows-1252 character, as
// a writer in the ANSI code page escapes it ("Ort%FAzar"). Nothing when the text holds no
// escape.
std::optional<Unescaped> read_percent_escapes(std::string_view text) {
  EscapesRead out(text);
  std::string bytes;
  for (std::size_t at = text.find('%'); at != std::string_view::npos;) {
    bytes.clear();
    std::size_t end = at;
    while (end + 3 <= text.size() && text[end] == '%' && hex_value(text[end + 1]) >= 0 &&
           hex_value(text[end + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[end + 1]) * 16 + hex_value(text[end + 2])));
      end += 3;
    }
    for (std::size_t i = 0; i < bytes.size();) {
      const std::size_t length = well_formed_length_at(bytes, i);
      const char32_t read = length > 0 ? decode_utf8_at(bytes, i).value
                                       : windows1252_character(static_cast<unsigned char>(bytes[i]));
      const std::size_t taken = std::max<std::size_t>(length, 1);
      out.escape(at + 3 * i, 3 * taken, read);
      i += taken;
    }
    at = text.find('%', end == at ? at + 1 : end);
  }
  return out.finish();
}

// The compared form of the text with its escapes read; nothing when it holds none.
std::optional<FoldedText> fold_read(std::optional<Unescaped> unescaped) {
  if (!unescaped) return std::nullopt;
  auto folded = fold(unescaped->text);
  if (folded) folded->unescaping = std::move(unescaped->map);
  return folded;
}

constexpr std::string_view kHidden = "<hidden>";

// Every exact occurrence, left to right; nothing when there is none.
std::optional<std::string> replace_exact(std::string_view text, std::string_view value) {
  std::size_t at = text.find(value);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out;
  std::size_t copied = 0;
  for (; at != std::string_view::npos; at = text.find(value, copied)) {
    out.append(text.substr(copied, at - copied));
    out.append(kHidden);
    copied = at + value.size();
  }
  out.append(text.substr(copied));
  return out;
}

// A value in its compared form as the text is searched for it: its words, and the runs of
// white space between them, each of which stands for any run of white space in the text (a
// name written with two spaces, a tab or a no-break space is still the name); white space at
// its ends is matched as it stands.
// The combining marks after its last letter are kept apart: they may stand among further marks
// that follow them in the text and that the decomposition put in order with them (a letter
// with its accent and a dot below).
struct ValuePattern {
  struct Token {
    bool space;        // a run of white space between words, matched by any such run
    std::string text;  // as it stands in the value
  };
  std::vector<Token> tokens;
  std::string marks;
};

ValuePattern pattern_of(std::string_view lower_value) {
  ValuePattern p;
  for (std::size_t at = 0; at < lower_value.size();) {
    const CodePoint cp = decode_utf8_at(lower_value, at);
    const bool space = is_unicode_space(cp.value);
    if (p.tokens.empty() || p.tokens.back().space != space) p.tokens.push_back({space, {}});
    p.tokens.back().text.append(lower_value.substr(at, cp.length));
    at += cp.length;
  }
  // White space at the ends of the value is matched as it stands.
  if (p.tokens.size() > 1 && p.tokens.front().space) {
    p.tokens[1].text.insert(0, p.tokens.front().text);
    p.tokens.erase(p.tokens.begin());
  }
  if (p.tokens.size() > 1 && p.tokens.back().space) {
    p.tokens[p.tokens.size() - 2].text.append(p.tokens.back().text);
    p.tokens.pop_back();
  }
  if (p.tokens.empty() || p.tokens.back().space) return p;
  std::string& last = p.tokens.back().text;
  std::size_t end = last.size();
  while (end > 0) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(last[start]) & 0xC0) == 0x80) --start;
    if (!is_non_starter(decode_utf8_at(last, start).value)) break;
    end = start;
  }
  if (end > 0 && end < last.size()) {
    p.marks = last.substr(end);
    last.resize(end);
  }
  return p;
}

// The end of the run of white space from `at` on.
std::size_t space_end(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const CodePoint cp = decode_utf8_at(text, at);
    if (!is_unicode_space(cp.value)) break;
    at += cp.length;
  }
  return at;
}

// Where a match of the pattern that starts at `at` ends; npos when there is none.
std::size_t match_end(std::string_view lower, std::size_t at, const ValuePattern& p) {
  for (const ValuePattern::Token& token : p.tokens) {
    if (token.space) {
      const std::size_t end = space_end(lower, at);
      if (end == at) return std::string_view::npos;
      at = end;
    } else {
      if (lower.substr(at, token.text.size()) != token.text) return std::string_view::npos;
      at += token.text.size();
    }
  }
  if (p.marks.empty()) return at;
  // The value's marks, in their order, among all the marks that follow; the match takes them
  // all.
  std::size_t found = 0;
  while (at < lower.size()) {
    const CodePoint cp = decode_utf8_at(lower, at);
    if (!is_non_starter(cp.value)) break;
    if (lower.substr(at, cp.length) == std::string_view(p.marks).substr(found, cp.length)) {
      found += cp.length;
    }
    at += cp.length;
  }
  return found == p.marks.size() ? at : std::string_view::npos;
}

// The part of the text that a match covers.
struct Covered {
  std::size_t start;
  std::size_t end;
};

// The matches of the value's pattern in the compared form, each over the whole characters of
// the text it was found in, appended to `covered` in their order.
void find_folded(const FoldedText& folded, const ValuePattern& pattern,
                 std::vector<Covered>& covered) {
  const std::string_view lower = folded.lower;
  const std::string& anchor = pattern.tokens.front().text;
  std::size_t copied = 0;
  for (std::size_t from = 0;;) {
    const std::size_t found = lower.find(anchor, from);
    if (found == std::string_view::npos) break;
    const std::size_t match = match_end(lower, found, pattern);
    if (match == std::string_view::npos) {
      from = found + 1;
      continue;
    }
    from = match;
    const std::size_t start = std::max(folded.text_start(found), copied);
    const std::size_t end = folded.text_end(match);
    if (end <= start) continue;
    covered.push_back({start, end});
    copied = end;
  }
}

// The text with each covered part as "<hidden>", parts that overlap (found in two forms of the
// text) as one, which `covered` is left holding, in their order; nothing when nothing is
// covered.
std::optional<std::string> hide_covered(std::string_view text, std::vector<Covered>& covered) {
  if (covered.empty()) return std::nullopt;
  std::stable_sort(covered.begin(), covered.end(),
                   [](const Covered& a, const Covered& b) { return a.start < b.start; });
  std::size_t kept = 0;
  for (std::size_t i = 1; i < covered.size(); ++i) {
    if (covered[i].start < covered[kept].end) {
      covered[kept].end = std::max(covered[kept].end, covered[i].end);
    } else {
      covered[++kept] = covered[i];
    }
  }
  covered.resize(kept + 1);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (const Covered& part : covered) {
    out.append(text.substr(copied, part.start - copied));
    out.append(kHidden);
    copied = part.end;
  }
  out.append(text.substr(copied));
  return out;
}

// The compared form of `after`, which is `before` with the covered parts hidden, from the form
// of `before`: the lines that hold no covered part are taken from it as they stand, and the
// others are folded afresh. A line feed is a place where both the fold and the joining of
// separators cut the text, so that a line has the same form within the text as by itself.
// Nothing when a line cannot be folded.
std::optional<FoldedText> refold_changed_lines(std::string_view before, const FoldedText& was,
                                               std::string_view after,
                                               const std::vector<Covered>& covered) {
  // The stretches of whole lines of `before` that hold the covered parts.
  const auto line_end = [&](std::size_t at) {
    const std::size_t feed = before.find('\n', at);
    return feed == std::string_view::npos ? before.size() : feed + 1;
  };
  std::vector<Covered> lines;
  for (const Covered& part : covered) {
    if (!lines.empty() && part.start < lines.back().end) {
      if (part.end > lines.back().end) lines.back().end = line_end(part.end - 1);
      continue;
    }
    const std::size_t start = part.start == 0 ? 0 : before.rfind('\n', part.start - 1) + 1;
    lines.push_back({start, line_end(part.end - 1)});
  }

  FoldedText now;
  now.lower.reserve(was.lower.size());
  const std::vector<FoldChange>& folds = was.folding.spans;
  const std::vector<FoldChange>& joins = was.joining.spans;
  std::size_t fold_i = 0, join_i = 0, part_i = 0;
  std::size_t at = 0;          // the place reached in `before`
  std::size_t was_folded = 0;  // where it stands in the fold of `before`
  std::size_t was_joined = 0;  // and in its form
  std::size_t moved = 0;       // the same place in `after`
  std::size_t now_folded = 0;  // where that stands in the fold of `after`
  // Goes over the lines of `before` up to `end`, copying their form and its changes when
  // `copy`.
  const auto pass = [&](std::size_t end, bool copy) {
    const std::size_t folded_from = was_folded, joined_from = was_joined;
    std::size_t folded_end = was_folded + (end - at);
    for (; fold_i < folds.size() && folds[fold_i].text_at < end; ++fold_i) {
      const FoldChange& c = folds[fold_i];
      folded_end = folded_end + c.folded_length - c.text_length;
      if (copy) {
        now.folding.spans.push_back({c.folded_at - folded_from + now_folded, c.folded_length,
                                     c.text_at - at + moved, c.text_length});
      }
    }
    std::size_t joined_end = was_joined + (folded_end - was_folded);
    for (; join_i < joins.size() && joins[join_i].text_at < folded_end; ++join_i) {
      const FoldChange& c = joins[join_i];
      joined_end = joined_end + 1 - c.text_length;
      if (copy) {
        now.joining.spans.push_back({c.folded_at - joined_from + now.lower.size(), 1,
                                     c.text_at - folded_from + now_folded, c.text_length});
      }
    }
    if (copy) {
      now.lower.append(was.lower, joined_from, joined_end - joined_from);
      now_folded += folded_end - folded_from;
      moved += end - at;
    }
    at = end;
    was_folded = folded_end;
    was_joined = joined_end;
  };
  std::vector<FoldChange> changes, joined;
  for (const Covered& line : lines) {
    pass(line.start, true);
    std::size_t hidden = 0, parts = 0;
    for (; part_i < covered.size() && covered[part_i].start < line.end; ++part_i, ++parts) {
      hidden += covered[part_i].end - covered[part_i].start;
    }
    const std::size_t length = line.end - line.start - hidden + parts * kHidden.size();
    pass(line.end, false);
    changes.clear();
    joined.clear();
    auto folded = fold_text(after.substr(moved, length), &changes);
    if (!folded) return std::nullopt;
    append_moved(now.folding.spans, changes, now_folded, moved);
    const std::size_t folded_length = folded->size();
    const std::string form = join_separator_runs(std::move(*folded), &joined);
    append_moved(now.joining.spans, joined, now.lower.size(), now_folded);
    now.lower.append(form);
    now_folded += folded_length;
    moved += length;
  }
  pass(before.size(), true);
  return now;
}

// The value as the launcher's JSON writer puts it inside a string (a backslash before every
// quotation mark, control characters escaped); nothing when that is the value as it stands or
// differs from it only in its doubled backslashes, which the compared form reads as the
// value's own separators.
std::optional<std::string> json_written(const std::string& value) {
  auto written = to_compact_json(Json(value));
  if (!written || written->size() < 2) return std::nullopt;
  std::string inner = written->substr(1, written->size() - 2);
  if (join_separator_runs(inner, nullptr) == join_separator_runs(value, nullptr)) {
    return std::nullopt;
  }
  return inner;
}

// The text as the values change it, and its compared forms: as it stands, as JSON reads its
// "\uXXXX" escapes and with its percent escapes read (each of the last two only while the
// text holds such an escape). A value is searched in each, so that one that stands as it is is
// found also where its letters could be read as an escape (a folder "ubeda" after a
// backslash). Each form is made again when it is asked for after a change; every change
// leaves them all to be made again, as a form kept from before it would put its matches on
// the changed text at the places of the old one.
class ComparedText {
 public:
  enum Form : std::size_t { kAsWritten, kJsonEscapesRead, kPercentEscapesRead, kForms };

  explicit ComparedText(std::string_view text) : text_(text) {}

  const std::string& text() const { return text_; }
  void change(std::string text) {
    text_ = std::move(text);
    fresh_.fill(false);
  }
  // The text with the covered parts hidden: the form as it stands is made from the one before
  // where that was made, line by line.
  void hide(std::string text, const std::vector<Covered>& covered) {
    std::optional<FoldedText> as_written;
    if (fresh_[kAsWritten] && forms_[kAsWritten]) {
      as_written = refold_changed_lines(text_, *forms_[kAsWritten], text, covered);
    }
    change(std::move(text));
    if (as_written) {
      forms_[kAsWritten] = std::move(as_written);
      fresh_[kAsWritten] = true;
    }
  }
  const std::optional<FoldedText>& form(Form which) {
    if (!fresh_[which]) {
      switch (which) {
        case kAsWritten:
          forms_[which] = fold(text_);
          break;
        case kJsonEscapesRead:
          forms_[which] = fold_read(read_unicode_escapes(text_));
          break;
        default:
          forms_[which] = fold_read(read_percent_escapes(text_));
          break;
      }
      fresh_[which] = true;
    }
    return forms_[which];
  }

 private:
  std::string text_;
  std::array<std::optional<FoldedText>, kForms> forms_;
  std::array<bool, kForms> fresh_{};
};

std::string hide_values(std::string_view text, const std::vector<std::string>& values) {
  std::vector<std::string> written;
  written.reserve(values.size());
  std::vector<std::string_view> kept;
  for (const std::string& v : values) {
    if (trim_unicode(v).size() < 3) continue;
    kept.push_back(v);
    if (auto json = json_written(v)) {
      written.push_back(std::move(*json));
      kept.push_back(written.back());
    }
  }
  if (kept.empty()) return std::string(text);
  std::stable_sort(kept.begin(), kept.end(),
                   [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  ComparedText current(text);
  std::vector<Covered> covered;
  for (std::string_view value : kept) {
    const auto folded_value = fold_text(value, nullptr);
    if (!current.form(ComparedText::kAsWritten) || !folded_value ||
        trim_unicode(*folded_value).empty()) {
      if (auto replaced = replace_exact(current.text(), value)) {
        current.change(std::move(*replaced));
      }
      continue;
    }
    // The value is searched in every form of the text as the values before it left it, and
    // what it covers in any of them is hidden at once: the text, and its forms, change once.
    const ValuePattern pattern = pattern_of(join_separator_runs(*folded_value, nullptr));
    covered.clear();
    for (const auto form : {ComparedText::kAsWritten, ComparedText::kJsonEscapesRead,
                            ComparedText::kPercentEscapesRead}) {
      if (const auto& folded = current.form(form)) find_folded(*folded, pattern, covered);
    }
    if (auto replaced = hide_covered(current.text(), covered)) {
      current.hide(std::move(*replaced), covered);
    }
  }
  return current.text();
}

// ---------------------------------------------------------------------------------------------
// Stage 2: the folder name after a "users" or "home" folder
// ---------------------------------------------------------------------------------------------

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_name_stop(char c) {
  switch (c) {
    case '\\':
    case '/':
    case '|':
    case '<':
    case '>':
    case '"':
    case '\'':
    case '\r':
    case '\n':
      return true;
    default:
      return false;
  }
}

std::string hide_user_folders(std::string_view text) {
  const std::string lower = to_ascii_lower(text);
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  std::size_t next_users = lower.find("users");
  std::size_t next_home = lower.find("home");
  while (true) {
    if (next_users != std::string::npos && next_users < pos) next_users = lower.find("users", pos);
    if (next_home != std::string::npos && next_home < pos) next_home = lower.find("home", pos);
    const std::size_t at = std::min(next_users, next_home);
    if (at == std::string::npos) break;
    const std::size_t after = at + (at == next_users ? 5 : 4);
    pos = after;
    if (at == 0 || !is_separator(text[at - 1]) || after >= text.size() ||
        !is_separator(text[after])) {
      continue;
    }
    std::size_t start = after;
    while (start < text.size() && is_separator(text[start])) ++start;
    // A letter written as a JSON escape is a letter of the name; an escape of a name stop
    // (an apostrophe, a slash) ends it as the sign itself would.
    std::size_t end = start;
    while (end < text.size()) {
      if (text[end] == '\\') {
        const auto escape = unicode_escape_at(text, end);
        if (escape && !(escape->value < 0x80 && is_name_stop(static_cast<char>(escape->value)))) {
          end += escape->length;
          continue;
        }
      }
      if (is_name_stop(text[end])) break;
      ++end;
    }
    if (end == start) continue;
    out.append(text.substr(copied, start - copied));
    out.append("<user>");
    copied = end;
    pos = end;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Stage 3: per line, the webhook address, key words and word shapes
// ---------------------------------------------------------------------------------------------

constexpr std::string_view kKey = "<key>";

bool is_value_stop_byte(char c) {
  switch (c) {
    case '"':
    case '&':
    case '\'':
    case ')':
    case ',':
    case ';':
    case '}':
      return true;
    default:
      return false;
  }
}

// The end of the value that starts at `at`: the first value stop character, or the end.
std::size_t value_end(std::string_view line, std::size_t at) {
  while (at < line.size()) {
    const unsigned char c = static_cast<unsigned char>(line[at]);
    if (c < 0x80) {
      if (is_value_stop_byte(line[at]) || is_unicode_space(c)) return at;
      ++at;
      continue;
    }
    const CodePoint cp = decode_utf8_at(line, at);
    if (is_unicode_space(cp.value)) return at;
    at += cp.length;
  }
  return at;
}

// The line with the value after every webhook address as "<key>"; nothing when the line holds
// no such address.
std::optional<std::string> hide_webhooks(std::string_view line, std::string_view lower) {
  static const std::string address = to_ascii_lower(PM_CHAT_WEBHOOK_HOST) + "/api/webhooks/";
  std::size_t at = lower.find(address);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out;
  std::size_t copied = 0;
  for (; at != std::string_view::npos; at = lower.find(address, copied)) {
    const std::size_t start = at + address.size();
    out.append(line.substr(copied, start - copied));
    out.append(kKey);
    copied = value_end(line, start);
  }
  out.append(line.substr(copied));
  return out;
}

constexpr std::array<std::string_view, 10> kKeyWords = {
    "token",   "secret",  "password",      "passwd", "apikey",
    "api_key", "api-key", "authorization", "cookie", "bearer"};

bool is_key_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}
bool is_quote(char c) { return c == '"' || c == '\''; }

// One key word over the line; nothing when no value was replaced. After a value is replaced
// the search goes on behind it: what lies between the key word and its value (name
// characters, quotes, spaces and the sign) can only lead another occurrence to the "<key>"
// just written, which is left alone. A key word is made of name characters, so every
// occurrence inside one run of them reaches the same end of the run and is judged as the
// first one there was: the search goes on behind the run, which keeps a long run of key words
// from being walked again for each of them.
std::optional<std::string> hide_after_key_word(std::string_view line, std::string_view lower,
                                               std::string_view word) {
  std::size_t at = lower.find(word);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out;
  std::size_t copied = 0;
  const std::size_t n = line.size();
  for (; at != std::string_view::npos; at = lower.find(word, at)) {
    std::size_t i = at + word.size();
    while (i < n && is_key_name_char(line[i])) ++i;
    at = i;
    while (i < n && is_quote(line[i])) ++i;
    const bool bearer_form = word == "bearer" && i < n && line[i] == ' ';
    while (i < n && line[i] == ' ') ++i;
    if (!bearer_form) {
      if (i >= n || (line[i] != ':' && line[i] != '=')) continue;
      ++i;
      while (i < n && (line[i] == ' ' || is_quote(line[i]))) ++i;
    }
    // "Authorization: Basic <credentials>": the scheme stays and the credentials go.
    if (word == "authorization" && istarts_with_ascii(line.substr(i), "basic ")) {
      i += 6;
      while (i < n && line[i] == ' ') ++i;
    }
    // The value is measured only once it is known to be one: an ignored value may hold the
    // next occurrence.
    const std::size_t start = i;
    if (start >= n || line[start] == '<' || istarts_with_ascii(line.substr(start), "bearer ")) {
      continue;
    }
    const std::size_t end = value_end(line, start);
    if (end == start) continue;
    out.append(line.substr(copied, start - copied));
    out.append(kKey);
    copied = end;
    at = end;
  }
  if (copied == 0) return std::nullopt;
  out.append(line.substr(copied));
  return out;
}

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '%' || c == '+' || c == '-' || c == '@';
}
bool is_core_trim(char c) { return c == '.' || c == '-' || c == '+'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_email(std::string_view core) {
  const std::size_t at = core.find('@');
  if (at == 0 || at == std::string_view::npos) return false;
  const std::string_view domain = core.substr(at + 1);
  const std::size_t dot = domain.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view top = domain.substr(dot + 1);
  return top.size() >= 2 && std::all_of(top.begin(), top.end(), is_ascii_letter);
}

struct TokenFamily {
  std::string_view prefix;  // lower case
  std::size_t min_length;
};
// The prefixes the issuers publish: GitHub's five classic kinds and its fine-grained tokens,
// the "sk-" secret keys of AI services, Slack's bot and user tokens, AWS access key ids,
// Google API keys and GitLab personal access tokens.
constexpr std::array<TokenFamily, 12> kTokenFamilies = {{
    {"ghp_", 16},
    {"gho_", 16},
    {"ghu_", 16},
    {"ghs_", 16},
    {"ghr_", 16},
    {"github_pat_", 23},
    {"sk-", 15},
    {"xoxb-", 17},
    {"xoxp-", 17},
    {"akia", 16},
    {"aiza", 16},
    {"glpat-", 18},
}};

bool is_token(std::string_view core) {
  for (const TokenFamily& family : kTokenFamilies) {
    if (core.size() >= family.min_length && istarts_with_ascii(core, family.prefix)) return true;
  }
  if (core.starts_with("eyJ") && core.size() >= 31 &&
      std::count(core.begin(), core.end(), '.') == 2) {
    return true;
  }
  if (core.size() < 32) return false;
  int upper = 0, lower = 0, digits = 0;
  for (char c : core) {
    if (c >= 'A' && c <= 'Z') {
      ++upper;
    } else if (c >= 'a' && c <= 'z') {
      ++lower;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else {
      return false;  // one of the signs: not the plain letters and digits of a secret
    }
  }
  return upper > 0 && lower > 0 && digits >= 3;
}

std::string_view word_placeholder(std::string_view core) {
  if (is_email(core)) return "<email>";
  if (istarts_with_ascii(core, "s-1-5-21-")) return "<account>";
  if (is_token(core)) return kKey;
  return {};
}

void hide_words(std::string_view line, std::string& out) {
  std::size_t copied = 0;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    if (!is_word_char(line[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && is_word_char(line[j])) ++j;
    std::size_t b = i, e = j;
    while (b < e && is_core_trim(line[b])) ++b;
    while (e > b && is_core_trim(line[e - 1])) --e;
    if (b < e) {
      const std::string_view placeholder = word_placeholder(line.substr(b, e - b));
      if (!placeholder.empty()) {
        out.append(line.substr(copied, b - copied));
        out.append(placeholder);
        copied = e;
      }
    }
    i = j;
  }
  out.append(line.substr(copied));
}

// One line (its line feed included) through 3a, 3b and 3c, appended to `out`. The lower-cased
// copy is made again only after a step changed the line.
void hide_line(std::string_view raw, std::string_view raw_lower, std::string& out) {
  std::string line, lower;
  std::string_view current = raw, current_lower = raw_lower;
  auto take = [&](std::string changed) {
    line = std::move(changed);
    lower = to_ascii_lower(line);
    current = line;
    current_lower = lower;
  };
  if (auto changed = hide_webhooks(current, current_lower)) take(std::move(*changed));
  for (std::string_view word : kKeyWords) {
    if (auto changed = hide_after_key_word(current, current_lower, word)) take(std::move(*changed));
  }
  hide_words(current, out);
}

std::string hide_per_line(std::string_view text) {
  const std::string lower = to_ascii_lower(text);
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    hide_line(text.substr(start, end - start), std::string_view(lower).substr(start, end - start),
              out);
    start = end;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Stage 4: long hexadecimal identifiers
// ---------------------------------------------------------------------------------------------

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string hide_hex_ids(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_hex_digit(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    bool letter = false;
    while (j < text.size() && is_hex_digit(text[j])) {
      letter = letter || text[j] > '9';
      ++j;
    }
    if (j - i > 32 && letter) {
      out.append(text.substr(copied, i - copied));
      out.append("<id>");
      copied = j;
    }
    i = j;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::vector<std::string> personal_values() {
  std::vector<std::string> values;
  for (const char* name : {"USERPROFILE", "LOCALAPPDATA", "APPDATA", "TEMP", "USERNAME",
                           "COMPUTERNAME", "USERDOMAIN", "LOGONSERVER", "ONEDRIVE"}) {
    auto value = services().env->var(name);
    if (value && is_valid_utf8(*value)) values.push_back(std::move(*value));
  }
  // The same facts as the system names them, which the variables above do not hold where the
  // system is not Windows (or where they were changed).
  if (const AccountSource* source = services().account) {
    const AccountFacts account = source->account();
    for (const auto* fact : {&account.user_name, &account.home_folder, &account.host_name}) {
      if (*fact && !(*fact)->empty() && is_valid_utf8(**fact)) values.push_back(**fact);
    }
  }
  // The folder the data folder is in, which a variable above names only on Windows: elsewhere
  // it need not lie in the home folder, and every run log names it.
  if (auto base = local_app_data_dir()) {
    if (auto text = exact_utf8_of(*base); text && !text->empty()) values.push_back(*text);
  }
  const Config config = load_config();
  if (!config.game_dir.empty()) values.push_back(config.game_dir);
  if (!config.tables_path.empty()) values.push_back(config.tables_path);
  // The folders the player chose for the versions and the shared cache are named in the logs
  // of every run.
  if (!config.install_dir.empty()) values.push_back(config.install_dir);
  if (auto data = launcher_data_dir()) {
    if (auto cache = read_cache_dir_override(*data)) {
      if (auto text = exact_utf8_of(*cache); text && !text->empty()) values.push_back(*text);
    }
  }
  return values;
}

std::string redact_text(std::string_view text, const std::vector<std::string>& values) {
  std::string out = hide_values(text, values);
  out = hide_user_folders(out);
  out = hide_per_line(out);
  return hide_hex_ids(out);
}

}  // namespace pm
