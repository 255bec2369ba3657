// Installing an engine archive from the loopback forge (download, verify, unpack, put in
// place) against curl, openssl dgst -sha256 and bsdtar -xf doing the same steps one after the
// other, in the same run. Also times our two stages alone (download with verification, and
// unpacking), to compare the whole with the slowest stage. PM_INSTALL_BENCH_BYTES sets the
// archive size (default 1 GiB, 16 parts).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "archive/zip_extract.hpp"
#include "bench_bytes.hpp"
#include "net/forge.hpp"
#include "releases/catalog.hpp"
#include "releases/install.hpp"
#include "support/data_folder.hpp"
#include "support/test_forge.hpp"
#include "support/zip_builder.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
constexpr int kParts = 16;
const std::string kTag = "v9.8.0";

std::uint64_t archive_size() {
  const char* env = std::getenv("PM_INSTALL_BENCH_BYTES");
  return env ? std::strtoull(env, nullptr, 10) : (1ull << 30);
}

std::string noise(std::size_t n, std::uint32_t seed) { return bench::xorshift_bytes(n, seed | 1); }

double seconds_since(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void BM_InstallEngine(benchmark::State& state) {
  test::DataFolder data;
  const fs::path work = data.temp.path() / "bench";
  fs::create_directories(work);

  // An engine of 64 files of equal size plus its executable and manifest. Random bytes do
  // not compress, as real executables and libraries mostly do not either.
  const std::uint64_t total = archive_size();
  const std::size_t file_size = static_cast<std::size_t>(std::max<std::uint64_t>(total / 64, 1));
  const std::string block = noise(file_size, 7);
  const std::string exe = "bench port";
  std::vector<test::ZipEntry> entries = {
      test::ZipEntry::file("pellmar-amd.exe", exe),
      test::ZipEntry::file("build-info.json", R"({"sha256":")" + sha256_hex(exe) + "\"}")};
  for (int i = 0; i < 64; ++i) {
    std::string content = block;
    content[0] = static_cast<char>(i);
    entries.push_back(test::ZipEntry::file("data/f" + std::to_string(i) + ".bin", content, true));
  }
  const fs::path zip_path = work / "engine.zip";
  test::write_zip(zip_path, entries);
  entries.clear();
  std::string archive;
  {
    std::ifstream in(zip_path, std::ios::binary);
    archive.assign(std::istreambuf_iterator<char>(in), {});
  }

  test::TestForge forge;
  const std::string zip_name = "engine-" + kTag + ".zip";
  const std::size_t step = (archive.size() + kParts - 1) / kParts;
  Json parts = Json::array();
  std::vector<std::string> urls;
  for (int i = 0; i < kParts; ++i) {
    const std::size_t start = std::min(archive.size(), i * step);
    const std::size_t size = std::min(step, archive.size() - start);
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03d", i + 1);
    const std::string name = zip_name + suffix;
    parts.push_back({{"name", name},
                     {"size", size},
                     {"sha256", sha256_hex(std::string_view(archive).substr(start, size))}});
    test::Reply reply;
    reply.generated_size = size;
    reply.generate = [&archive, start](std::uint64_t offset, char* out, std::size_t n) {
      std::copy_n(archive.data() + start + offset, n, out);
    };
    forge.serve(test::TestForge::repo_path() + "/releases/download/" + kTag + "/" + name, reply);
    urls.push_back(repository_web_address() + "/releases/download/" + kTag + "/" + name);
  }
  Json entry = {{"tag", kTag},
                {"name", "Bench"},
                {"zip_name", zip_name},
                {"zip_sha256", sha256_hex(archive)},
                {"zip_size", archive.size()},
                {"parts", parts}};
  const std::string catalog = Json({{"schema", 1}, {"engines", Json::array({entry})}}).dump();
  forge.serve(
      test::TestForge::api_path() + "/releases/tags/engine-catalog",
      test::Reply::ok(test::TestForge::release_json(
                          "engine-catalog", Json::array({test::TestForge::asset_json(
                                                "engine-catalog", "catalog.json", catalog.size(),
                                                "sha256:" + sha256_hex(catalog))}))
                          .dump()));
  forge.put_asset("engine-catalog", "catalog.json", catalog);
  std::ofstream(work / "ca.pem") << forge.overrides().ca_pem;
  test::ForgeServices scope(data.fakes.services(), forge.overrides());
  reset_remote_catalog_for_tests();

  double ours = 0, peer = 0, download_stage = 0, unpack_stage = 0;
  for (auto _ : state) {
    auto begin = std::chrono::steady_clock::now();
    auto installed = install_release(kTag);
    ours = seconds_since(begin);
    if (!installed) state.SkipWithError(installed.error().c_str());

    const auto engine = catalog_engine_for_tag(kTag);
    begin = std::chrono::steady_clock::now();
    const bool downloaded = engine && download_engine_parts(*engine, work / "alone.zip", {});
    download_stage = seconds_since(begin);
    begin = std::chrono::steady_clock::now();
    const bool unpacked = static_cast<bool>(extract_zip(work / "alone.zip", work / "alone"));
    unpack_stage = seconds_since(begin);
    if (!downloaded || !unpacked) state.SkipWithError("stage failed");

    const std::string connect = "::127.0.0.1:" + std::to_string(forge.port());
    std::string fetch =
        "curl -sSf --cacert " + (work / "ca.pem").string() + " --connect-to " + connect;
    std::string names;
    for (int i = 0; i < kParts; ++i) {
      const std::string file = (work / ("peer." + std::to_string(i))).string();
      fetch += " -o " + file + " " + urls[i];
      names += " " + file;
    }
    const fs::path peer_zip = work / "peer.zip";
    const fs::path peer_dir = work / "peer";
    fs::create_directories(peer_dir);
    const std::string rest = "openssl dgst -sha256" + names + " >/dev/null && cat" + names + " > " +
                             peer_zip.string() + " && openssl dgst -sha256 " + peer_zip.string() +
                             " >/dev/null && bsdtar -xf " + peer_zip.string() + " -C " +
                             peer_dir.string();
    begin = std::chrono::steady_clock::now();
    const int status = std::system((fetch + " && " + rest).c_str());
    peer = seconds_since(begin);
    if (status != 0) state.SkipWithError("curl, openssl or bsdtar failed");
    state.SetIterationTime(ours);
  }
  state.counters["bytes"] = static_cast<double>(archive.size());
  state.counters["ours_s"] = ours;
  state.counters["peer_s"] = peer;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  state.counters["download_stage_s"] = download_stage;
  state.counters["unpack_stage_s"] = unpack_stage;
  const double slowest = std::max(download_stage, unpack_stage);
  state.counters["vs_slowest_stage"] = slowest > 0 ? ours / slowest : 0;
}

BENCHMARK(BM_InstallEngine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pm
