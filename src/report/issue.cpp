/*
 * Builds the web address that opens a new issue with its title and body filled in. For a crash or
 * a bug, build_issue_link fetches the personal values, gathers the facts, lays them out as ranked
 * sections and lets fit_link drop or cut until the address is within the limit. A perf issue takes
 * a shorter path: its body is the performance report as a whole, and it fails when too long. Both
 * paths end in issue_url, which encodes title and body. Texts are redacted before they are cut,
 * since a value cut in half could no longer be recognised.
 */
#include "report/issue.hpp"

#include <algorithm>
#include <vector>

#include "net/forge.hpp"
#include "net/url.hpp"
#include "perf/history.hpp"
#include "perf/pc.hpp"
#include "report/crash_reason.hpp"
#include "report/perf_report.hpp"
#include "report/redact.hpp"
#include "report/report_names.hpp"
#include "report/report_zip.hpp"
#include "state/config.hpp"
#include "state/gpu.hpp"
#include "state/settings.hpp"
#include "state/version_tags.hpp"
#include "state/versions.hpp"
#include "util/unicode_text.hpp"

namespace pm {

namespace {

constexpr std::string_view kTooLong = "the report is too long for a link";

// Works on bytes, so each byte of a character beyond ASCII takes three: é becomes %C3%A9. An
// encoded body can thus be far longer than its text, which is why the limit is tested on the
// finished link.
void form_encode(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  // The bytes must be unsigned: with a signed char, a byte from 0x80 up would be negative and
  // index before the start of hex.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
}

// Only the test trims; a value that is not blank is returned with its own spaces.
std::string blank_or(std::string_view value) {
  return trim_unicode(value).empty() ? "-" : std::string(value);
}

struct Section {
  std::string text;
  // Sections of rank 0 are not dropped as a whole; among the others the highest number goes first.
  std::uint8_t drop_rank;
};

// The first `count` characters of valid UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < count && at < text.size(); ++i) at += decode_utf8_at(text, at).length;
  return text.substr(0, at);
}

// Works in two stages. Whole sections are dropped by rank until the link fits; if those of rank 0
// alone are still too long, their joined text is shortened by a tenth at a time. The trim note is
// part of the body when the length is measured, so adding it cannot push a fitting link over the
// limit.
Result<std::string> fit_link(std::vector<Section> sections, const std::string& title) {
  const std::string base = repository_web_address();
  bool dropped = false;
  while (true) {
    std::string body;
    for (const Section& s : sections) {
      if (!body.empty()) body += "\n\n";
      body += s.text;
    }
    if (dropped) body += "\n\n" + std::string(kTrimNote);
    auto link = issue_url(base, title, body);
    // An error is returned at once as well: it comes from the base address, which a shorter body
    // would not change.
    if (!link || link->size() <= kIssueLinkLimit) return link;
    // The highest rank goes first; of equal ranks the one added last.
    auto victim = sections.end();
    for (auto it = sections.begin(); it != sections.end(); ++it) {
      // The >= lets a later section replace an earlier one of the same rank. With ranks 0, 5, 4,
      // 5, 6 the 6 goes first, then the second 5, then the first 5, then the 4.
      if (it->drop_rank > 0 && (victim == sections.end() || it->drop_rank >= victim->drop_rank)) {
        victim = it;
      }
    }
    if (victim == sections.end()) break;
    sections.erase(victim);
    dropped = true;
  }
  std::string joined;
  for (const Section& s : sections) {
    if (!joined.empty()) joined += "\n\n";
    joined += s.text;
  }
  std::size_t n = count_code_points(joined);
  while (true) {
    if (n == 0) return fail(std::string(kTooLong));
    // Integer division makes n smaller at every step, so the loop ends: 1000 gives 900, then 810,
    // and 1 gives 0. At 0 the body is just the ellipsis and the note; if even that is too long,
    // the next round fails.
    n = 9 * n / 10;
    std::string body(first_characters(joined, n));
    body += "\u2026\n\n";
    body += kTrimNote;
    auto link = issue_url(base, title, body);
    if (!link || link->size() <= kIssueLinkLimit) return link;
  }
}

struct IssueFacts {
  std::optional<CrashSummary> crash;
  std::string tag;
  std::string build;
  std::string gpu;
  std::string driver;
  std::uint64_t vram_mb = 0;
  std::string tier;
  std::string profile;
  std::string picture;
  std::string upscaler;
  std::string frame_generation;
  std::string quality;
};

std::string setting(const GameSettings& settings, const char* key) {
  auto it = settings.find(key);
  return it == settings.end() ? std::string() : it->second;
}

// The crash summary comes redacted: each of its texts is redacted before it is shortened.
IssueFacts gather_facts(const std::vector<std::string>& values) {
  IssueFacts f;
  if (auto files = game_crash_files()) {
    if (auto tail = read_log_tail(files->first)) {
      f.crash =
          crash_log_reason(*tail, [&](std::string_view text) { return redact_text(text, values); });
    }
  }
  const Config config = load_config();
  const std::vector<Session> history = load_history();
  // The last session played tells which engine was in use; the configured one stands in when there
  // is no history.
  f.tag = history.empty() ? config.selected : history.back().tag;
  if (is_release_tag(f.tag)) {
    if (auto folder = version_dir(f.tag)) f.build = version_cpu_target(*folder).value_or("");
  }
  const VramTierFacts tier = vram_tier_facts();
  if (auto pc = read_pc_json()) {
    f.gpu = pc->gpu;
    f.driver = pc->driver;
    f.vram_mb = pc->vram_mb;
  } else {
    // Without the PC facts the memory size comes from the tier's reading, while GPU and driver
    // stay empty and are shown as "-".
    f.vram_mb = tier.vram_mb;
  }
  f.tier = tier.tier == "na" ? "" : tier.tier;
  f.profile = config.amd_profile;
  const GameSettings settings = read_game_settings();
  f.picture = history.empty() ? setting(settings, "PELLMAR_MENU_PICTURE") : history.back().picture;
  const std::string fsr = setting(settings, "PELLMAR_MENU_FSR_QUALITY");
  const std::string fsr_version = setting(settings, "PELLMAR_FSR_VERSION");
  // The " v" is put in only between two known values; with one missing, the other stands alone,
  // and with both missing the result is empty.
  f.upscaler = !fsr.empty() && !fsr_version.empty() ? fsr + " v" + fsr_version : fsr + fsr_version;
  f.frame_generation = setting(settings, "PELLMAR_MENU_FRAMEGEN");
  f.quality = config.quality;
  return f;
}

std::vector<Section> issue_sections(std::string_view kind, std::string_view note,
                                    const std::optional<std::string>& zip, const IssueFacts& f,
                                    const std::vector<std::string>& values) {
  auto red = [&](std::string_view text) { return redact_text(text, values); };
  std::vector<Section> s;
  // One space between words before the redaction, then the cut.
  std::string what = squeeze_text(red(single_spaced(note)), 600);
  if (what.empty()) {
    what =
        kind == "crash"
            ? "(describe qu\u00e9 hac\u00edas cuando se cerr\u00f3 / describe what you were doing "
              "when it closed)"
            : "(describe el problema y los pasos para repetirlo / describe the problem and the "
              "steps to repeat it)";
  }
  s.push_back({"## Qu\u00e9 pas\u00f3 / What happened\n" + what, 0});
  s.push_back({"## Versi\u00f3n / Version\n- Launcher " + std::string(kLauncherVersionText) +
                   " \u00b7 motor / engine " + blank_or(f.tag) + " (build " + blank_or(f.build) +
                   ")",
               0});
  if (!f.crash) {
    s.push_back(
        {"## \u00daltimo cierre / Last close\n- (sin crashes.log: este motor no dej\u00f3 "
         "informe / no crashes.log: this engine left no report)",
         1});
  } else {
    const CrashSummary& c = *f.crash;
    // The summary's texts are redacted already.
    std::string close = "## \u00daltimo cierre / Last close\n- " + squeeze_text(c.reason, 80);
    if (c.removal) close += "\n- Device removed: " + *c.removal;
    s.push_back({close, 0});
    // This bullet has no heading of its own and belongs under the close section just before it.
    // That one has rank 0, so dropping sections cannot leave the bullet without its heading.
    if (c.dump) s.push_back({"- Dump: " + *c.dump, 5});
    if (c.lines.size() >= 2) {
      std::string lines = "## Informe del cierre / Close report";
      for (const std::string& line : c.lines) lines += "\n- " + line;
      s.push_back({lines, 4});
    }
    if (c.engine) s.push_back({"## Motor al cerrar / Engine at close\n- " + *c.engine, 5});
    // Ranked above the engine section whose heading it stands under, so it is dropped first and is
    // not left behind alone. read_engine_line sets flights only together with engine, so the
    // heading is there to begin with.
    if (c.flights) s.push_back({"- " + *c.flights, 6});
  }
  if (zip) {
    const std::string host(kForgeHost);
    s.push_back({"## Informe adjunto / Attached report\n- " + *zip +
                     "\n- Arrastra el ZIP a esta incidencia / drag the ZIP onto this issue (cuenta "
                     "gratuita en " +
                     host + " / free account on " + host + ")",
                 1});
  }
  s.push_back({"## Equipo / PC\n- GPU: " + red(blank_or(f.gpu)) + " \u00b7 driver " +
                   red(blank_or(f.driver)) + " \u00b7 " + std::to_string(f.vram_mb) +
                   " MB VRAM \u00b7 tramo / tier " + blank_or(f.tier),
               2});
  s.push_back({"## Modo / Mode\n- Perfil / profile " + red(blank_or(f.profile)) +
                   " \u00b7 imagen / picture " + red(blank_or(f.picture)) +
                   " \u00b7 escalador / upscaler " + red(blank_or(f.upscaler)) +
                   " \u00b7 generaci\u00f3n de fotogramas / frame generation " +
                   red(blank_or(f.frame_generation)) + " \u00b7 calidad / quality " +
                   red(blank_or(f.quality)),
               3});
  return s;
}

}  // namespace

Result<std::string> issue_url(std::string_view base, std::string_view title,
                              std::string_view body) {
  std::string address = std::string(base) + "/issues/new";
  const auto parts = split_url(address);
  // The check is made on the address before the query is added, so it judges the base and not the
  // encoded text.
  if (!parts || parts->scheme != "https") return fail("not a web address: " + std::string(base));
  address += "?title=";
  form_encode(address, title);
  address += "&body=";
  form_encode(address, body);
  return address;
}

// The title is the report's second line without its leading "- " marks: "A\n- B\nC" gives "[perf]
// B". A report of a single line leaves the title with the prefix alone.
Result<std::string> perf_issue_link(std::string_view report) {
  std::string_view second;
  std::size_t feed = report.find('\n');
  if (feed != std::string_view::npos) {
    second = report.substr(feed + 1);
    second = second.substr(0, second.find('\n'));
    // A carriage return is taken off only when a line feed follows it, as part of the line's
    // ending; one that closes the whole report stays.
    if (second.ends_with('\r') && feed + 1 + second.size() < report.size()) second.remove_suffix(1);
    while (second.starts_with("- ")) second.remove_prefix(2);
  }
  auto link = issue_url(repository_web_address(), "[perf] " + std::string(second), report);
  if (!link) return link;
  if (link->size() > kIssueLinkLimit) return fail(std::string(kTooLong));
  return link;
}

Result<std::string> build_issue_link(std::string_view kind, std::string_view note,
                                     const std::optional<std::string>& zip) {
  if (kind != "crash" && kind != "bug" && kind != "perf") return fail("unknown kind of issue");
  // A name that is_report_name rejects is treated as if no ZIP had been given, so the issue does
  // not mention it.
  const std::optional<std::string> kept =
      zip && is_report_name(*zip) ? zip : std::optional<std::string>();
  if (kind == "perf") {
    std::string body = perf_report_text();
    if (kept) body += "\n- Informe adjunto / Attached report: " + *kept + "\n";
    return perf_issue_link(body);
  }
  // Fetched once and used for the facts, the sections and the title, so that all of them are
  // redacted against the same values.
  const std::vector<std::string> values = personal_values();
  const IssueFacts facts = gather_facts(values);
  std::vector<Section> sections = issue_sections(kind, note, kept, facts, values);
  std::string title_text;
  // The crash reason comes before the note, for a bug as well as for a crash. It is already
  // redacted, while the note has to be redacted here before the cut to 60 characters.
  if (facts.crash) {
    title_text = facts.crash->reason;
  } else if (std::string_view trimmed = trim_unicode(note); !trimmed.empty()) {
    title_text = redact_text(single_spaced(trimmed), values);
  }
  title_text = squeeze_text(title_text, 60);
  std::string title = kind == "crash" ? "[crash]" : "[bug]";
  if (!title_text.empty()) title += " " + title_text;
  return fit_link(std::move(sections), title);
}

VramTierFacts vram_tier_facts() {
  const Config config = load_config();
  const bool nvidia = config_gpu_vendor(config.gpu_vendor) == "NVIDIA";
  VramTierFacts facts;
  facts.vram_mb = vendor_vram_mb(nvidia ? kNvidiaVendorId : kAmdVendorId);
  if (nvidia) {
    facts.tier = "na";
  } else if (facts.vram_mb == 0) {
    facts.tier = "unknown";
  } else {
    // The bounds belong to the upper tier: 8704 is low, 8705 and 15359 are mid, 15360 is high.
    facts.tier = facts.vram_mb < 8705 ? "low" : facts.vram_mb < 15360 ? "mid" : "high";
  }
  return facts;
}

}  // namespace pm
