// Progress handling of a preparation run, against cat reading the same output into /dev/null
// in the same run:
// - the fake PowerShell 7 printing 10^6 progress lines, read by the run's two output readers
//   (peer: the same program piped into cat);
// - the console copy of 10^6 progress lines, read and parsed a window at a time as the run's
//   passes do (peer: cat of the file).
// PM_PREPARE_BENCH_LINES sets the number of lines.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "bench_timing.hpp"
#include "prepare/engineprep.hpp"
#include "prepare/prepare_world.hpp"

namespace pm {
namespace {

using bench::seconds_since;

std::uint64_t line_count() {
  const char* env = std::getenv("PM_PREPARE_BENCH_LINES");
  return env ? std::strtoull(env, nullptr, 10) : 1'000'000;
}

void BM_ScriptOutputLines(benchmark::State& state) {
  test::PrepareWorld world;
  const std::string lines = std::to_string(line_count());
  const auto folder = world.script_version("v2.3.0", "@out-flood " + lines + "\n@exit 0\n");
  const auto script = folder / "scripts" / "PREPARE_AMD.ps1";
  const ScriptRun run = world.script_run(folder, "v2.3.0");
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    if (!start_prepare_script(run)) state.SkipWithError("the run failed");
    ours = seconds_since(begin);
    const std::string command =
        (world.bin() / "pwsh").string() + " -File " + script.string() + " | cat > /dev/null";
    begin = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("the peer failed");
    peer = seconds_since(begin);
    state.SetIterationTime(ours);
  }
  state.counters["lines"] = static_cast<double>(line_count());
  state.counters["ours_s"] = ours;
  state.counters["cat_s"] = peer;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

void BM_ConsoleCopyParsing(benchmark::State& state) {
  test::TempDir temp;
  const auto file = temp.path() / "run.log.stdout.log";
  {
    std::string text;
    const std::uint64_t n = line_count();
    for (std::uint64_t i = 1; i <= n; ++i) {
      text += "PROGRESS " + std::to_string(i) + "/" + std::to_string(n) + "\n";
    }
    test::DataFolder::write_file(file, text);
  }
  double ours = 0, peer = 0;
  std::uint64_t last = 0;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    ProgressFileReader reader(file);
    for (;;) {
      const std::uint64_t before = reader.offset();
      const auto entries = progress_entries(reader.read_new_text());
      if (reader.offset() == before) break;
      if (!entries.empty()) last = entries.back().done;
    }
    ours = seconds_since(begin);
    begin = std::chrono::steady_clock::now();
    if (std::system(("cat " + file.string() + " > /dev/null").c_str()) != 0) {
      state.SkipWithError("cat failed");
    }
    peer = seconds_since(begin);
    state.SetIterationTime(ours);
  }
  if (last != line_count()) state.SkipWithError("not every line was read");
  state.counters["lines"] = static_cast<double>(line_count());
  state.counters["ours_s"] = ours;
  state.counters["cat_s"] = peer;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

BENCHMARK(BM_ScriptOutputLines)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConsoleCopyParsing)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pm
