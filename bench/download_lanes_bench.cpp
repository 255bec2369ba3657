// The download's lanes alone, without a network: 16 KiB chunks (the size TLS records arrive
// in) handed over as fast as they can be taken, hashed into both digests and written to a
// file. The figure to hold against the bare download of the same bytes: while the lanes are
// faster than the network, the receiving thread never waits for them.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "bench_bytes.hpp"
#include "platform/files.hpp"
#include "releases/download_lanes.hpp"
#include "support/temp_dir.hpp"

namespace pm {
namespace {

void BM_DownloadLanes(benchmark::State& state) {
  constexpr std::size_t kChunk = 16 * 1024;
  const std::size_t total = static_cast<std::size_t>(state.range(0)) << 20;
  const std::string block = bench::xorshift_bytes(1 << 20, 99);
  Engine engine;
  engine.tag = "v9.9.9";
  engine.parts.push_back({"bench.zip.001", total, std::string(64, '0')});
  test::TempDir temp;
  std::uint64_t reports = 0;
  for (auto _ : state) {
    auto file = OutputFile::create_fresh(temp.path() / "lanes.bin");
    ZipPartsCheck check(engine);
    auto lanes = DownloadLanes::start(
        check, *file, [&](std::uint64_t, std::uint64_t) { ++reports; }, total);
    std::uint64_t done = 0;
    for (std::size_t at = 0; at < total; at += kChunk) {
      const std::string_view chunk(block.data() + at % block.size(), kChunk);
      (void)zip_parts_admit(check, chunk.size());
      done += chunk.size();
      if (!lanes->push(chunk, done)) state.SkipWithError("write failed");
    }
    if (!lanes->close()) state.SkipWithError("write failed");
    lanes.reset();
    (void)file->close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
  state.counters["reports"] =
      static_cast<double>(reports) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DownloadLanes)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace pm
