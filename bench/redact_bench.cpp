// The redaction of a 2 MiB run log with a player's usual personal values, against one
// `sed -E` pass with the same patterns over the same file in the same run (GNU sed, whose "I"
// flag matches in any letter case); the log holds the values also in other programs' JSON and
// in file URLs. Both must give the same text, line for line, before a
// ratio is shown: a baseline that leaves something visible does less work. Each figure is the
// median of the iterations.
//
// Then the texts that cost the folding most, against plain text of the same size in the same
// run: a crash log of combining marks in the order that canonical ordering must change (acute
// and dot below, alternating), redacted; a crash-log line of one key word repeated, redacted;
// a JSON text whose writer escapes every letter beyond ASCII, holding the values on every
// line, redacted; file URLs holding the values on every line, with runs of separators,
// redacted; and a crash dump of two such marks that the name of the values holds both
// of (circumflex and dot below, "Nguyệt"), searched for the values.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "bench_timing.hpp"
#include "report/redact.hpp"
#include "report/report_zip.hpp"
#include "support/temp_dir.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using bench::median;
using bench::seconds_since;

const std::vector<std::string> kValues = {
    "C:\\Users\\Ana",
    "C:\\Users\\Ana\\AppData\\Local",
    "C:\\Users\\Ana\\AppData\\Roaming",
    "C:\\Users\\Ana\\AppData\\Local\\Temp",
    "Ana",
    "DESKTOP-AB12CD",
    "DESKTOP-AB12CD",
    "\\\\DESKTOP-AB12CD",
    "C:\\Users\\Ana\\OneDrive",
    "D:\\Games\\Port",
    "E:\\Motores Ort\u00fazar",
};

// A run log as the port writes it: timestamps, frame reports, paths, now and then a key, an
// address or a digest.
std::string run_log(std::size_t bytes) {
  std::string out;
  std::uint32_t x = 2463534242u;
  for (std::size_t line = 0; out.size() < bytes; ++line) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out += "2026-03-14T21:07:" + std::to_string(10 + line % 50) + ".123Z INFO ";
    switch (x % 8) {
      case 0:
        // Engines write the same paths with slashes too.
        out += line % 2
                   ? "loading "
                     "C:\\Users\\ana\\AppData\\Local\\PEllmarMorva\\data\\7952987A\\settings.ini"
                   : "loading C:/Users/ana/AppData/Local/PEllmarMorva/data/7952987A/settings.ini";
        break;
      case 1:
        out += "frames presented=" + std::to_string(x % 400) +
               " median=16.6ms over100=0 draws=" + std::to_string(x % 5000);
        break;
      case 2:
        out += "shader cache hit 3f786850e387550fdab836ed7e6dc881de23001b5a1c7e11c2b0a1b2c3d4e5f6";
        break;
      case 3:
        out += "http request Authorization: Bearer abcdef0123456789 token=s3cr3t&x=1";
        break;
      case 4:
        // Now and then other programs' JSON, and a file URL.
        if (line % 4 == 1) {
          out += "exit {\"exe\":\"E:\\\\Motores Ort\u00fazar/PEllmarMorva/bin/port.exe\"}";
        } else if (line % 4 == 3) {
          out += "open file:///E:/Motores%20Ort%C3%BAzar/PEllmarMorva/index.html";
        } else {
          out += "user /home/ana/.cache mail ana@example.org on DESKTOP-AB12CD";
        }
        break;
      case 5:
        out +=
            "nota: la sesi\u00f3n de Ana P\u00e9rez se cerr\u00f3 en el men\u00fa \u2014 "
            "\u041f\u0435\u0440\u0435\u0437\u0430\u043f\u0443\u0441\u043a, "
            "\u518d\u8d77\u52d5, \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac, "
            "Fran\u00e7ois na\u00efve \u00dcBER stra\u00dfe";
        break;
      default:
        out += "present queue=2 gpu=AMD Radeon RX 7900 XTX driver 24.10.1 vram=24560 MB";
        break;
    }
    out += '\n';
  }
  return out;
}

// A value as a sed pattern, each run of its separators matching any run of backslashes and
// slashes.
std::string sed_escaped(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '\\' || c == '/') {
      while (i + 1 < value.size() && (value[i + 1] == '\\' || value[i + 1] == '/')) ++i;
      out += "[\\\\/]+";
      continue;
    }
    if (std::string_view("#.[]*^$+?(){}|").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// A value as a file URL writes it: every byte beyond ASCII, and a space, as a percent escape.
std::string url_form(const std::string& value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x80) {
      out += c;
    } else {
      out += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return out;
}

// The same rules as sed expressions, longest value first; each value also as a file URL writes
// it. (The values hold no quotation mark nor control character, so that their JSON forms differ
// from them only in their doubled backslashes, which the separator runs take.)
std::string sed_script() {
  std::vector<std::string> values;
  for (const std::string& v : kValues) {
    values.push_back(v);
    if (url_form(v) != v) values.push_back(url_form(v));
  }
  std::stable_sort(values.begin(), values.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::string s;
  for (const std::string& v : values) s += "s#" + sed_escaped(v) + "#<hidden>#gI\n";
  const std::string stop = "[^[:space:]\"&'),;}]";
  s += "s#([\\\\/])(users|home)([\\\\/]+)[^\\\\/|<>\"'\\r]+#\\1\\2\\3<user>#gI\n";
  s += "s#(discord\\.com/api/webhooks/)" + stop + "*#\\1<key>#gI\n";
  // A value that begins with a scheme word keeps it: the credentials after "Basic " are
  // hidden here, the token after "Bearer " by the bearer rule. \x01 marks such a scheme word
  // so that the key-word rule leaves it, and goes at the end.
  s += "s/(authorization[A-Za-z0-9_-]*[\"']*[ ]*[:=][ \"']*)(basic +)([^<[:space:]\"&'),;}]" +
       stop + "*)/\\1\\x01\\2<key>/gI\n";
  s += "s/([:=][ \"']*)(bearer )/\\1\\x01\\2/gI\n";
  s += "s/(token|secret|password|passwd|apikey|api_key|api-key|authorization|cookie)"
       "([A-Za-z0-9_-]*[\"']*[ ]*[:=][ \"']*)([^<\\x01[:space:]\"&'),;}]" +
       stop + "*)/\\1\\2<key>/gI\n";
  s += "s/(bearer )([^<[:space:]\"&'),;}]" + stop + "*)/\\1<key>/gI\n";
  s += "s/\\x01//g\n";
  s += "s/[A-Za-z0-9._%+-]+@[A-Za-z0-9._%+-]+\\.[A-Za-z]{2,}/<email>/g\n";
  s += "s/S-1-5-21-[0-9-]+/<account>/gI\n";
  s += "s/(gh[pousr]_[A-Za-z0-9_]{12,}|github_pat_[A-Za-z0-9_]{12,}|sk-[A-Za-z0-9_-]{12,}|"
       "xox[bp]-[A-Za-z0-9-]{12,}|AKIA[A-Za-z0-9]{12,}|AIza[A-Za-z0-9_-]{12,}|"
       "glpat-[A-Za-z0-9_-]{12,}|eyJ[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+)/<key>/gI\n";
  s += "s/[0-9a-fA-F]{33,}/<id>/g\n";
  return s;
}

// Empty when the two texts are the same; else how many lines differ and the first of them.
std::string first_difference(std::string_view ours, std::string_view theirs) {
  auto lines = [](std::string_view text) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  };
  const auto a = lines(ours), b = lines(theirs);
  std::size_t differ = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  std::string first;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] == b[i]) continue;
    ++differ;
    if (first.empty()) {
      first = "line " + std::to_string(i + 1) + ": ours \"" + std::string(a[i]) + "\", sed's \"" +
              std::string(b[i]) + "\"";
    }
  }
  if (differ == 0 && ours == theirs) return {};
  return "the outputs differ on " + std::to_string(differ) + " of " + std::to_string(a.size()) +
         " lines; " + (first.empty() ? "in their ends" : first);
}

void BM_RedactRunLog(benchmark::State& state) {
  test::TempDir dir;
  const std::string log = run_log(2u << 20);
  const fs::path log_file = dir.path() / "run.log";
  const fs::path script_file = dir.path() / "redact.sed";
  std::ofstream(log_file, std::ios::binary) << log;
  std::ofstream(script_file, std::ios::binary) << sed_script();
  const fs::path sed_out = dir.path() / "sed.out";
  const std::string sed = "LC_ALL=C sed -E -f '" + script_file.string() + "' '" +
                          log_file.string() + "' >'" + sed_out.string() + "'";

  std::vector<double> ours, sed_seconds;
  std::size_t out_bytes = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    const std::string out = redact_text(log, kValues);
    ours.push_back(seconds_since(begin));
    out_bytes = out.size();
    benchmark::DoNotOptimize(out.data());
    const auto sed_begin = std::chrono::steady_clock::now();
    const int status = std::system(sed.c_str());
    sed_seconds.push_back(seconds_since(sed_begin));
    state.SetIterationTime(ours.back());
    if (status != 0) {
      state.SkipWithError("sed failed");
      return;
    }
    std::ifstream in(sed_out, std::ios::binary);
    const std::string theirs((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    if (const std::string differ = first_difference(out, theirs); !differ.empty()) {
      state.SkipWithError(differ.c_str());
      return;
    }
  }
  state.counters["bytes"] = static_cast<double>(log.size());
  state.counters["out_bytes"] = static_cast<double>(out_bytes);
  const double ours_median = median(ours), sed_median = median(sed_seconds);
  state.counters["ours_s"] = ours_median;
  state.counters["sed_s"] = sed_median;
  state.counters["ours_per_sed"] = sed_median > 0 ? ours_median / sed_median : 0;
}

BENCHMARK(BM_RedactRunLog)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// `bytes` of text: "x" and then the two marks, alternating.
std::string marks_text(std::size_t bytes, char32_t first, char32_t second) {
  std::string out = "x";
  while (out.size() < bytes) {
    append_utf8(out, first);
    append_utf8(out, second);
  }
  return out;
}

// Plain lines of a crash log, as many bytes.
std::string plain_text(std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += "unix time 1767225600 engine closed: device hung on queue 2\n";
  out.resize(bytes);
  return out;
}

// The worst case and plain text of its size, each timed once per iteration; the figures are
// the medians, the ratio that of the medians (the aim is at most 5).
template <typename Work>
void time_against_plain(benchmark::State& state, const std::string& worst, const std::string& plain,
                        Work work) {
  std::vector<double> worst_s, plain_s;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    work(worst);
    worst_s.push_back(seconds_since(begin));
    begin = std::chrono::steady_clock::now();
    work(plain);
    plain_s.push_back(seconds_since(begin));
    state.SetIterationTime(worst_s.back());
  }
  const double w = median(worst_s), p = median(plain_s);
  state.counters["bytes"] = static_cast<double>(worst.size());
  state.counters["worst_s"] = w;
  state.counters["plain_s"] = p;
  state.counters["worst_per_plain"] = p > 0 ? w / p : 0;
}

void BM_RedactMarksAgainstPlain(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> values = {"Joaqu\u00edn P\u00e9rez", "C:\\Users\\Joaqu\u00edn"};
  time_against_plain(state, marks_text(bytes, 0x0301, 0x0323), plain_text(bytes),
                     [&](const std::string& text) {
                       const std::string out = redact_text(text, values);
                       benchmark::DoNotOptimize(out.data());
                     });
}

void BM_DumpSearchMarksAgainstPlain(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> values = {"Nguy\u1ec7t", "C:\\Users\\Nguy\u1ec7t"};
  time_against_plain(state, marks_text(bytes, 0x0302, 0x0323), plain_text(bytes),
                     [&](const std::string& dump) {
                       benchmark::DoNotOptimize(dump_holds_personal_value(dump, values));
                     });
}

// One line of a key word repeated: every occurrence stands in the same run of name
// characters.
void BM_RedactKeyWordRunAgainstPlain(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  std::string run;
  while (run.size() < bytes) run += "token";
  run.resize(bytes);
  time_against_plain(state, run, plain_text(bytes), [&](const std::string& text) {
    const std::string out = redact_text(text, kValues);
    benchmark::DoNotOptimize(out.data());
  });
}

// JSON text of another writer, which writes every letter beyond ASCII as a "\\uXXXX" escape
// and holds the values in every line: the text is compared also as JSON reads it, and again
// after each value that was found.
void BM_RedactJsonEscapesAgainstPlain(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> values = {"Joaqu\u00edn P\u00e9rez", "C:\\Users\\Joaqu\u00edn"};
  std::string json;
  while (json.size() < bytes) {
    json += R"({"cwd":"C:\\Users\\Joaqu\u00EDn\\saves","user":"Joaqu\u00edn P\u00e9rez"},)"
            "\n";
  }
  json.resize(bytes);
  time_against_plain(state, json, plain_text(bytes), [&](const std::string& text) {
    const std::string out = redact_text(text, values);
    benchmark::DoNotOptimize(out.data());
  });
}

// File URLs on every line, their spaces and letters beyond ASCII as percent escapes, with the
// values in them, and separators in runs of every length: the text is compared also with its
// percent escapes read, and again after each value that was found.
void BM_RedactFileUrlsAgainstPlain(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> values = {"Joaqu\u00edn P\u00e9rez", "C:\\Users\\Joaqu\u00edn"};
  std::string urls;
  for (std::size_t run = 1; urls.size() < bytes; run = run % 64 + 1) {
    urls += "file:///C:/Users/Joaqu%C3%ADn/saves" + std::string(run, '\\') +
            "slot%201%20Joaqu%C3%ADn%20P%C3%A9rez.sav\n";
  }
  urls.resize(bytes);
  time_against_plain(state, urls, plain_text(bytes), [&](const std::string& text) {
    const std::string out = redact_text(text, values);
    benchmark::DoNotOptimize(out.data());
  });
}

BENCHMARK(BM_RedactMarksAgainstPlain)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedactKeyWordRunAgainstPlain)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedactJsonEscapesAgainstPlain)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedactFileUrlsAgainstPlain)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DumpSearchMarksAgainstPlain)
    ->Arg(1 << 20)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pm
