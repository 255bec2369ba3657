// The file digest check on a 1 GiB file against sha256sum and openssl dgst -sha256 hashing
// the same file in the same run. The file is read once before timing so that all three find
// it in the page cache. PM_DIGEST_BENCH_BYTES sets the size (default 1 GiB).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench_bytes.hpp"
#include "runtime/providers.hpp"
#include "support/temp_dir.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;

std::uint64_t file_size() {
  const char* env = std::getenv("PM_DIGEST_BENCH_BYTES");
  return env ? std::strtoull(env, nullptr, 10) : (1ull << 30);
}

double run_seconds(const std::string& command) {
  const auto begin = std::chrono::steady_clock::now();
  const int status = std::system((command + " >/dev/null").c_str());
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return status == 0 ? took : -1;
}

void BM_VerifyFileSha256(benchmark::State& state) {
  test::TempDir dir;
  const fs::path file = dir.path() / "archive.bin";
  const std::string block = bench::xorshift_bytes(1 << 20, 88172645u);
  const std::uint64_t total = file_size();
  Sha256 whole;
  {
    std::ofstream out(file, std::ios::binary);
    for (std::uint64_t at = 0; at < total; at += block.size()) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), total - at));
      out.write(block.data(), static_cast<std::streamsize>(n));
      whole.update(block.data(), n);
    }
  }
  const std::string digest = whole.finish_hex();
  (void)verify_file_sha256(file, digest);  // warm the page cache

  double ours = 0, sha256sum = 0, openssl = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    const bool ok = verify_file_sha256(file, digest);
    ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!ok) state.SkipWithError("digest mismatch");
    sha256sum = run_seconds("sha256sum '" + file.string() + "'");
    openssl = run_seconds("openssl dgst -sha256 '" + file.string() + "'");
    if (sha256sum < 0 || openssl < 0) state.SkipWithError("sha256sum or openssl failed");
    state.SetIterationTime(ours);
  }
  state.counters["bytes"] = static_cast<double>(total);
  state.counters["ours_s"] = ours;
  state.counters["sha256sum_s"] = sha256sum;
  state.counters["openssl_s"] = openssl;
  state.counters["ours_per_sha256sum"] = sha256sum > 0 ? ours / sha256sum : 0;
  state.counters["ours_per_openssl"] = openssl > 0 ? ours / openssl : 0;
}

BENCHMARK(BM_VerifyFileSha256)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pm
