// The frame-time parser on a large run log against awk pulling the same fields out of the
// same file (the report numbers, the draws, the warning and error counts), in the same run.
// PM_FRAME_TIMES_BENCH_BYTES sets the log size (default 100 MB).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_timing.hpp"
#include "perf/perf.hpp"
#include "support/temp_dir.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using bench::seconds_since;

// The variable is read as a decimal number. Text that does not start with one gives 0, and the log
// is then empty.
std::uint64_t log_size() {
  const char* env = std::getenv("PM_FRAME_TIMES_BENCH_BYTES");
  return env ? std::strtoull(env, nullptr, 10) : 100'000'000ull;
}

// A run as the port writes it: mostly other lines, a report with its draws line every few,
// now and then a warning, an error or a hitch.
void write_run_log(const fs::path& path, std::uint64_t bytes) {
  std::ofstream out(path, std::ios::binary);
  std::string block;
  std::uint64_t written = 0;
  // The size is tested before each line, so the log ends with a whole line and passes `bytes` by
  // less than that line's length.
  for (std::uint64_t n = 0; written < bytes; ++n) {
    char stamp[40];
    // Each line is one millisecond after the last: n = 61,001 gives 00:01:01.001. The hour wraps
    // at 24, so the stamp stays 24 characters long.
    std::snprintf(stamp, sizeof stamp, "2025-03-14T%02u:%02u:%02u.%03uZ",
                  static_cast<unsigned>(n / 3'600'000 % 24), static_cast<unsigned>(n / 60'000 % 60),
                  static_cast<unsigned>(n / 1000 % 60), static_cast<unsigned>(n % 1000));
    block.clear();
    block += stamp;
    // Of every 16 lines, 11 are the default streaming line. The line number also sets the figures,
    // so the same size gives the same log: n = 16 reports a median of 19.4 ms and 1 frame over 100
    // ms.
    switch (n % 16) {
      case 0:
        block += " INFO frame times: 240 presents, median " + std::to_string(12 + n % 9) +
                 ".4 ms, " + std::to_string(n % 3) + " over 100 ms\n";
        break;
      case 1:
        block += " INFO renderer: " + std::to_string(1500 + n % 2000) + " draws/frame\n";
        break;
      case 5:
        block += " WARN streaming: sector " + std::to_string(n % 512) + " late by 4.1 ms\n";
        break;
      case 9:
        // The interval runs from 90.5 to 119.5 ms, so only some hitches pass the 100 ms limit: n =
        // 9 gives 99.5, n = 25 gives 115.5.
        block +=
            " INFO hitch: frame interval exceeded dt_ms=" + std::to_string(90 + n % 30) + ".5\n";
        break;
      case 13:
        // One in four of these lines is an error (n = 13, 77); the others (n = 29, 45, 61) are the
        // second kind of report, which has no count of long frames.
        block += n % 64 == 13 ? " ERROR audio: voice pool exhausted\n"
                              : " INFO times between presents over 120 frames: median 16.6 ms\n";
        break;
      default:
        block += " INFO streaming: sector " + std::to_string(n % 4096) + " resident in " +
                 std::to_string(n % 7) + ".2 ms (pool 61% used)\n";
    }
    out << block;
    written += block.size();
  }
}

// A stamped line counts by its second field, any other by " ERROR " anywhere in it. Hitches over
// 100 ms are held until the next "times between presents" line, which adds them to `long`; a
// "frame times" line brings its own count.
constexpr const char* kAwkProgram = R"AWK(
{
  if (length($1) >= 20 && $1 ~ /^[0-9]/ && $1 ~ /Z$/ && NF > 1) {
    if ($2 == "WARN") w++; else if ($2 == "ERROR") e++
  } else if (index($0, " ERROR ")) e++
  if ((i = index($0, "frame times: ")) > 0) {
    r = substr($0, i + 12); sub(/^[ \t]+/, "", r)
    if (match(r, /^[0-9]+/)) p = substr(r, 1, RLENGTH)
    if ((j = index(r, "median")) > 0) {
      m = substr(r, j + 6); sub(/^[ \t]+/, "", m)
      if (match(m, /^[0-9.]+/)) { windows++; rate += 1000 / substr(m, 1, RLENGTH) }
    }
    if ((k = index(r, " over 100 ms")) > 0) { o = substr(r, 1, k - 1); if (match(o, /[0-9.]+$/)) long += substr(o, RSTART) }
  } else if ((i = index($0, "times between presents over ")) > 0) {
    r = substr($0, i + 28)
    if ((j = index(r, "median")) > 0) { windows++; long += hitches; hitches = 0 }
  } else if ((i = index($0, "hitch: frame interval exceeded")) > 0) {
    if ((j = index($0, "dt_ms=")) > 0 && substr($0, j + 6) + 0 > 100) hitches++
  } else if ((k = index($0, " draws/frame")) > 0) {
    d = substr($0, 1, k - 1); if (match(d, /[0-9.]+$/)) draws += substr(d, RSTART)
  }
}
END { print windows, long, w, e }
)AWK";

void BM_FrameTimesVsAwk(benchmark::State& state) {
  test::TempDir temp;
  const fs::path log = temp.path() / "bench-runtime.log";
  const fs::path program = temp.path() / "fields.awk";
  // The temporary stream closes at the end of this statement, so the program is wholly on disk
  // before awk opens it.
  std::ofstream(program) << kAwkProgram;
  const std::uint64_t bytes = log_size();
  write_run_log(log, bytes);
  const std::string command = "awk -f '" + program.string() + "' '" + log.string() + "'";

  double ours = 0, peer = 0;
  std::uint32_t windows = 0;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    const auto summary = parse_frame_times(log);
    const double ours_run = seconds_since(begin);
    if (!summary) state.SkipWithError("the log could not be read");
    // SkipWithError does not leave the loop body, so a missing summary must still be guarded
    // against here.
    windows = summary ? summary->windows : 0;

    begin = std::chrono::steady_clock::now();
    // awk prints only in its END block, so fgets waits until the whole log has been read. pclose
    // then waits for the exit, and the peer's time includes starting and ending the process.
    FILE* awk = popen(command.c_str(), "r");
    char answer[256] = {};
    if (awk == nullptr || std::fgets(answer, sizeof answer, awk) == nullptr)
      state.SkipWithError("awk did not answer");
    if (awk != nullptr && pclose(awk) != 0) state.SkipWithError("awk failed");
    const double peer_run = seconds_since(begin);
    ours += ours_run;
    peer += peer_run;
    // Only the parser's time is reported as the benchmark's own; awk's shows in the counters.
    state.SetIterationTime(ours_run);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["windows"] = windows;
  state.counters["ours_s"] = ours / runs;
  state.counters["awk_s"] = peer / runs;
  // The ratio of the sums equals that of the means. Below 1 the parser is faster: 0.2 s against
  // 0.5 s gives 0.4.
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}
// With the count fixed, the library does not call the function again to find one, which would
// write the log anew each time.
BENCHMARK(BM_FrameTimesVsAwk)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pm
