// Installing an engine archive from the loopback forge (download, verify, unpack, put in
// place) against the tools doing the same work on the same parts, in one run:
//   (a) curl, openssl dgst -sha256 and bsdtar -xf one after another,
//   (b) the same tools overlapped as far as a shell can (curl | tee >(openssl dgst) > file),
//   (c) the bare download, curl -o /dev/null of every part;
// and every stage alone: our download with its verification, our unpacking, and each tool's
// step of (a). Each figure is the best of PM_INSTALL_BENCH_REPS runs (default 3) after one
// warm-up run, with `sync` before every step so that no step pays for the write-back of the
// one before. A stage is part of its whole and so can never take longer: the run says so when
// one does, since that is a measuring fault. PM_INSTALL_BENCH_BYTES sets the archive size
// (default 1 GiB, 16 parts, 2,002 entries).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>

#include "archive/zip_extract.hpp"
#include "bench_bytes.hpp"
#include "net/clients.hpp"
#include "net/forge.hpp"
#include "releases/catalog.hpp"
#include "releases/install.hpp"
#include "support/data_folder.hpp"
#include "support/test_forge.hpp"
#include "support/zip_builder.hpp"
#include "util/remove_tree.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
constexpr int kParts = 16;
constexpr int kDataFiles = 2000;
const std::string kTag = "v9.8.0";

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* env = std::getenv(name);
  return env ? std::strtoull(env, nullptr, 10) : fallback;
}

double seconds_of(const std::function<bool()>& step, bool& ok) {
  ::sync();
  const auto begin = std::chrono::steady_clock::now();
  ok = step() && ok;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

bool shell(const std::string& command) {
  // bash for the process substitution of (b).
  const std::string line = "bash -c '" + command + "'";
  return std::system(line.c_str()) == 0;
}

void BM_InstallEngine(benchmark::State& state) {
  test::DataFolder data;
  const fs::path work = data.temp.path() / "bench";
  fs::create_directories(work);

  // An engine of 2,000 files of equal size plus its executable and manifest. Random bytes do
  // not compress, as real executables and libraries mostly do not either.
  const std::uint64_t total = env_number("PM_INSTALL_BENCH_BYTES", 1ull << 30);
  const std::size_t file_size =
      static_cast<std::size_t>(std::max<std::uint64_t>(total / kDataFiles, 1));
  const std::string exe = "bench port";
  std::vector<test::ZipEntry> entries = {
      test::ZipEntry::file("pellmar-amd.exe", exe),
      test::ZipEntry::file("build-info.json", R"({"sha256":")" + sha256_hex(exe) + "\"}")};
  for (int i = 0; i < kDataFiles; ++i) {
    entries.push_back(test::ZipEntry::file(
        "data/d" + std::to_string(i % 20) + "/f" + std::to_string(i) + ".bin",
        bench::xorshift_bytes(file_size, static_cast<std::uint32_t>(2 * i + 1)), true));
  }
  const fs::path zip_path = work / "engine.zip";
  test::write_zip(zip_path, entries);
  entries.clear();
  std::string archive;
  {
    std::ifstream in(zip_path, std::ios::binary);
    archive.assign(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove(zip_path);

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
  // The tools install no runtime either: the comparison is download, verification, unpacking
  // and placing.
  set_version_runtime_step({});

  // The tools' command lines. One curl fetches every part over one connection, as we do.
  const std::string connect = "::127.0.0.1:" + std::to_string(forge.port());
  const std::string curl =
      "curl -sSf --cacert " + (work / "ca.pem").string() + " --connect-to " + connect;
  std::string to_files = curl, to_null = curl, part_names;
  for (int i = 0; i < kParts; ++i) {
    const std::string file = (work / ("peer." + std::to_string(i))).string();
    to_files += " -o " + file + " " + urls[i];
    to_null += " -o /dev/null " + urls[i];
    part_names += " " + file;
  }
  const std::string peer_zip = (work / "peer.zip").string();
  const std::string peer_dir = (work / "peer").string();
  const std::string digests = "openssl dgst -sha256" + part_names + " >/dev/null && cat" +
                              part_names + " > " + peer_zip + " && openssl dgst -sha256 " +
                              peer_zip + " >/dev/null";
  const std::string untar =
      "mkdir -p " + peer_dir + " && bsdtar -xf " + peer_zip + " -C " + peer_dir;
  // (b): each part through its own digest on its way into the archive file, the whole stream
  // through the archive digest, then the unpacking.
  std::string overlapped = "for u in";
  for (const auto& url : urls) overlapped += " " + url;
  overlapped += "; do " + curl + " \"$u\" | tee >(openssl dgst -sha256 >/dev/null); done | tee " +
                ">(openssl dgst -sha256 >/dev/null) > " + peer_zip + " && " + untar;

  const fs::path versions = data.launcher_dir() / "versions";
  const auto clear_outputs = [&] {
    (void)remove_tree(versions);
    (void)remove_tree(work / "alone");
    (void)remove_tree(fs::path(peer_dir));
    fs::remove(work / "alone.zip");
    fs::remove(fs::path(peer_zip));
  };

  const int reps =
      static_cast<int>(std::max<std::uint64_t>(env_number("PM_INSTALL_BENCH_REPS", 3), 1));
  std::map<std::string, double> best;
  const auto keep = [&](const std::string& name, double seconds) {
    auto [it, fresh] = best.emplace(name, seconds);
    if (!fresh) it->second = std::min(it->second, seconds);
  };
  bool ok = true;
  for (auto _ : state) {
    for (int rep = 0; rep <= reps; ++rep) {
      // Run 0 warms the caches, the forge and the tools; it is not counted.
      std::map<std::string, double> run;
      clear_outputs();
      run["install"] = seconds_of(
          [&] {
            auto installed = install_release(kTag);
            if (!installed) state.SkipWithError(installed.error().c_str());
            return installed.has_value();
          },
          ok);
      const auto engine = catalog_engine_for_tag(kTag);
      run["our_download"] = seconds_of(
          [&] { return engine && download_engine_parts(*engine, work / "alone.zip", {}); }, ok);
      // Our HTTP client alone, every chunk dropped: what the download costs without its checks.
      run["our_fetch_only"] = seconds_of(
          [&] {
            auto client = forge_client(true);
            if (!client) return false;
            for (const auto& url : urls) {
              if (!(*client)->get(url, [](std::string_view) -> Status { return {}; })) return false;
            }
            return true;
          },
          ok);
      run["our_unpack"] = seconds_of(
          [&] { return static_cast<bool>(extract_zip(work / "alone.zip", work / "alone")); }, ok);
      run["bare_download"] = seconds_of([&] { return shell(to_null); }, ok);
      run["curl"] = seconds_of([&] { return shell(to_files); }, ok);
      run["openssl"] = seconds_of([&] { return shell(digests); }, ok);
      (void)remove_tree(fs::path(peer_dir));
      run["bsdtar"] = seconds_of([&] { return shell(untar); }, ok);
      clear_outputs();
      run["tools_in_turn"] =
          seconds_of([&] { return shell(to_files + " && " + digests + " && " + untar); }, ok);
      clear_outputs();
      run["tools_overlapped"] = seconds_of([&] { return shell(overlapped); }, ok);
      if (rep == 0) continue;
      for (const auto& [name, seconds] : run) keep(name, seconds);
    }
    if (!ok) state.SkipWithError("a step failed");
    state.SetIterationTime(best["install"]);
  }
  clear_outputs();

  const double ours = best["install"];
  const double bare = best["bare_download"];
  state.counters["bytes"] = static_cast<double>(archive.size());
  for (const auto& [name, seconds] : best) state.counters[name + "_s"] = seconds;
  state.counters["vs_bare_download"] = ours / bare;
  state.counters["vs_tools_in_turn"] = ours / best["tools_in_turn"];
  state.counters["vs_tools_overlapped"] = ours / best["tools_overlapped"];
  state.counters["our_download_vs_bare"] = best["our_download"] / bare;

  std::printf("\ninstall of %.0f MiB in %d parts, best of %d runs:\n",
              static_cast<double>(archive.size()) / (1 << 20), kParts, reps);
  for (const auto& [name, seconds] : best) std::printf("  %-18s %7.3f s\n", name.c_str(), seconds);
  std::printf("  install / bare download          %.2fx  (goal <= 1.3x)\n", ours / bare);
  std::printf("  install / (a) tools in turn      %.2fx  (goal <= 0.3x)\n",
              ours / best["tools_in_turn"]);
  std::printf("  install / (b) tools overlapped   %.2fx\n", ours / best["tools_overlapped"]);
  std::printf("  our download / bare download     %.2fx\n", best["our_download"] / bare);
  std::printf("  install / slowest own stage      %.2fx\n",
              ours / std::max(best["our_download"], best["our_unpack"]));
  // A stage measured slower than the whole it belongs to is a fault of the measuring.
  const std::vector<std::pair<std::string, std::string>> parts_of = {
      {"our_download", "install"},  {"our_unpack", "install"},         {"bare_download", "curl"},
      {"curl", "tools_in_turn"},    {"openssl", "tools_in_turn"},      {"bsdtar", "tools_in_turn"},
      {"bare_download", "install"}, {"our_fetch_only", "our_download"}};
  for (const auto& [stage, whole] : parts_of) {
    if (best[stage] > best[whole]) {
      std::printf("  MEASURING FAULT: %s (%.3f s) took longer than %s (%.3f s)\n", stage.c_str(),
                  best[stage], whole.c_str(), best[whole]);
      state.counters["measuring_faults"] += 1;
    }
  }
  std::fflush(stdout);
}

BENCHMARK(BM_InstallEngine)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pm
