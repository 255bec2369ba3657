// Verifying a split archive as it streams from the loopback forge, against the two fastest
// common tools run one after the other: curl fetching every part, then openssl hashing each
// part and the whole. PM_SPLIT_BENCH_BYTES sets the archive size (default 1 GiB, 16 parts).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench_bytes.hpp"
#include "net/clients.hpp"
#include "net/forge.hpp"
#include "releases/split_verify.hpp"
#include "support/fakes.hpp"
#include "support/test_forge.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

// Sets both the split of the archive and the length of every loop over parts, urls and peer files,
// so the indexes always agree.
constexpr int kParts = 16;

// Text that is not a number parses as 0, and the floor turns that into 16 bytes, so the total is
// never zero.
std::uint64_t archive_size() {
  const char* env = std::getenv("PM_SPLIT_BENCH_BYTES");
  std::uint64_t size = env ? std::strtoull(env, nullptr, 10) : (1ull << 30);
  return std::max<std::uint64_t>(size, kParts);
}

// Deterministic, not trivially compressible bytes: a 1 MiB pattern shifted by the offset.
const std::string& pattern() {
  static const std::string bytes = bench::xorshift_bytes(1 << 20, 2463534242u);
  return bytes;
}

// The bytes depend only on the absolute offset, so hashing in 1 MiB steps and serving in chunks of
// another size give the same archive. A range that crosses the pattern's end is copied in pieces:
// offset 1048570 with n = 10 takes 6 bytes, then 4 from the pattern's start.
void fill(std::uint64_t offset, char* out, std::size_t n) {
  const std::string& p = pattern();
  while (n > 0) {
    std::size_t at = static_cast<std::size_t>(offset % p.size());
    std::size_t take = std::min(n, p.size() - at);
    std::copy_n(p.data() + at, take, out);
    out += take;
    n -= take;
    offset += take;
  }
}

void BM_SplitArchiveVerify(benchmark::State& state) {
  const std::uint64_t total = archive_size();
  // Rounded up so that 16 parts always cover the total; the last ones may be short or empty.
  const std::uint64_t part_size = (total + kParts - 1) / kParts;
  Engine engine;
  engine.tag = "v9.9.9";
  engine.zip_name = "bench.zip";
  engine.zip_size = total;
  test::TestForge forge;
  Sha256 whole;
  std::vector<std::string> urls;
  std::vector<char> buffer(1 << 20);
  for (int i = 0; i < kParts; ++i) {
    std::uint64_t start = part_size * static_cast<std::uint64_t>(i);
    // The inner min keeps the unsigned subtraction from wrapping once start lies past the end.
    // With total 17, part_size is 2: parts 0 to 7 hold 2 bytes, part 8 holds 1, and part 9 starts
    // at 18 and gets 0.
    std::uint64_t size = std::min(part_size, total - std::min(total, start));
    char name[32];
    std::snprintf(name, sizeof name, "bench.zip.%03d", i + 1);
    Sha256 part;
    for (std::uint64_t at = 0; at < size; at += buffer.size()) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
      fill(start + at, buffer.data(), n);
      part.update(buffer.data(), n);
      // Parts are hashed in archive order, so this digest equals that of the parts joined
      // together.
      whole.update(buffer.data(), n);
    }
    engine.parts.push_back({name, size, part.finish_hex()});
    test::Reply reply;
    reply.generated_size = size;
    // The forge asks for offsets within the part, so start is added to reach the archive's
    // position. It is captured by value because the generator runs after this loop pass has ended.
    reply.generate = [start](std::uint64_t offset, char* out, std::size_t n) {
      fill(start + offset, out, n);
    };
    forge.serve(test::TestForge::repo_path() + "/releases/download/v9.9.9/" + name, reply);
    urls.push_back(repository_web_address() + "/releases/download/v9.9.9/" + name);
  }
  engine.zip_sha256 = whole.finish_hex();

  auto dir =
      std::filesystem::temp_directory_path() / ("pm-split-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // curl takes its CA as a file. The temporary stream closes at the end of this statement, so the
  // file is complete before curl reads it.
  std::ofstream(dir / "ca.pem") << forge.overrides().ca_pem;

  test::FakeServices fakes;
  test::ForgeServices scope(fakes.services(), forge.overrides());

  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    // Creating the client counts towards our time, as curl's own start-up counts towards the
    // peer's.
    auto client = forge_client(true);
    ZipPartsCheck check(engine);
    bool ok = static_cast<bool>(client);
    for (int i = 0; ok && i < kParts; ++i) {
      std::FILE* out = std::fopen((dir / engine.parts[i].name).c_str(), "wb");
      auto head = (*client)->get(urls[i], [&](std::string_view chunk) -> Status {
        // Each chunk is checked before it is written, and a refusal is handed back to the client
        // as the callback's status.
        if (auto fed = zip_parts_feed(check, chunk); !fed) return fed;
        std::fwrite(chunk.data(), 1, chunk.size(), out);
        return {};
      });
      std::fclose(out);
      // The part is closed only after a successful fetch, and before the next part's bytes are
      // fed; a failure ends the loop.
      ok = head && zip_parts_end_part(check);
    }
    ok = ok && zip_parts_finish(std::move(check));
    ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (!ok) state.SkipWithError("verification failed");

    // The empty host and port before the address match every URL, so curl connects to the forge
    // while the request and certificate check keep the original host name.
    std::string connect = "::127.0.0.1:" + std::to_string(forge.port());
    std::string fetch =
        "curl -sSf --cacert " + (dir / "ca.pem").string() + " --connect-to " + connect;
    std::string names;
    for (int i = 0; i < kParts; ++i) {
      fetch += " -o " + (dir / ("peer." + engine.parts[i].name)).string() + " " + urls[i];
      names += " " + (dir / ("peer." + engine.parts[i].name)).string();
    }
    // The peer reads the files twice, once for the part digests and once joined through cat for
    // the whole.
    std::string hash = "openssl dgst -sha256" + names + " >/dev/null && cat" + names +
                       " | openssl dgst -sha256 >/dev/null";
    begin = std::chrono::steady_clock::now();
    int status = std::system((fetch + " && " + hash).c_str());
    peer = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (status != 0) state.SkipWithError("curl or openssl failed");
    // Only our time becomes the benchmark's result; the peer's shows up in the counters.
    state.SetIterationTime(ours);
  }
  state.counters["bytes"] = static_cast<double>(total);
  state.counters["ours_s"] = ours;
  state.counters["curl_openssl_s"] = peer;
  // Below 1 means we were faster: 1.5 s against 2 s gives 0.75.
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  // Removes both downloaded copies, about twice the archive size, along with the CA file.
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_SplitArchiveVerify)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pm
