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

// The text in its compared form (case-folded and canonically decomposed), with the map back
// to the text. The map works character by character, so one character whose folded form has
// another length moves nothing else: a match lands on the letters it was found in, and one
// that covers part of a character's folded form takes that whole character. Only the
// characters beyond ASCII that folding changes are listed; between them the two texts run
// byte for byte.
struct FoldedText {
  std::string lower;
  std::vector<FoldChange> spans;

  // The first byte of the text behind the folded byte at `at`.
  std::size_t text_start(std::size_t at) const {
    const FoldChange* s = span_before(at);
    if (s == nullptr) return at;
    if (at < s->folded_at + s->folded_length) return s->text_at;
    return s->text_at + s->text_length + (at - s->folded_at - s->folded_length);
  }
  // The end in the text of the folded bytes that end at `end` (> 0).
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

std::optional<FoldedText> fold(std::string_view text) {
  FoldedText folded;
  auto lower = fold_text(text, &folded.spans);
  if (!lower) return std::nullopt;
  folded.lower = std::move(*lower);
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

// The matches of the value's pattern in the lower-cased text, each over the whole characters
// of the text it was found in; nothing when there is none.
std::optional<std::string> replace_folded(std::string_view text, const FoldedText& folded,
                                          const ValuePattern& pattern) {
  const std::string_view lower = folded.lower;
  const std::string& anchor = pattern.tokens.front().text;
  std::string out;
  std::size_t copied = 0;
  bool any = false;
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
    out.append(text.substr(copied, start - copied));
    out.append(kHidden);
    copied = end;
    any = true;
  }
  if (!any) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

// The value as the launcher's JSON writer puts it inside a string (a path in a JSON member
// has every backslash written twice); nothing when that is the value as it stands.
std::optional<std::string> json_written(const std::string& value) {
  auto written = to_compact_json(Json(value));
  if (!written || written->size() < 2) return std::nullopt;
  std::string inner = written->substr(1, written->size() - 2);
  if (inner == value) return std::nullopt;
  return inner;
}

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
  std::string current(text);
  std::optional<FoldedText> folded;
  bool folded_fresh = false;
  for (std::string_view value : kept) {
    if (!folded_fresh) {
      folded = fold(current);
      folded_fresh = true;
    }
    const auto folded_value = fold_text(value, nullptr);
    std::optional<std::string> replaced;
    if (folded && folded_value && !trim_unicode(*folded_value).empty()) {
      replaced = replace_folded(current, *folded, pattern_of(*folded_value));
    } else {
      replaced = replace_exact(current, value);
    }
    if (replaced) {
      current = std::move(*replaced);
      folded_fresh = false;
    }
  }
  return current;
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
    std::size_t end = start;
    while (end < text.size() && !is_name_stop(text[end])) ++end;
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
