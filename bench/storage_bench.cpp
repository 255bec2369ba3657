// Storage against the tools a player would otherwise use, on the same data in the same run:
// the saves backup against `zip -r` at the same deflate level (6, zip's default and ours), and
// measuring a large tree against `du -sb`. PM_STORAGE_BENCH_BYTES sets the saves tree's size
// (default 2 GiB), PM_STORAGE_BENCH_FILES the measured tree's file count (default 100,000).
// Each side runs three times and its best time counts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench_bytes.hpp"
#include "bench_timing.hpp"
#include "storage/backup.hpp"
#include "storage/cache_places.hpp"
#include "support/data_folder.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using bench::seconds_since;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* value = std::getenv(name);
  return value ? std::strtoull(value, nullptr, 10) : fallback;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Saved games compress about half: random blocks between runs of repeated structure.
std::string save_like(std::size_t size, std::uint32_t seed) {
  std::string out = bench::xorshift_bytes(size, seed | 1);
  for (std::size_t at = 0; at < size; at += 8192) {
    const std::size_t run = std::min<std::size_t>(4096, size - at);
    for (std::size_t i = 0; i < run; ++i)
      out[at + i] = static_cast<char>("SARCslot"[i % 8] + (i / 512));
  }
  return out;
}

template <class F>
double best_of_three(F&& run) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    if (!run()) return -1;
    best = std::min(best, seconds_since(begin));
  }
  return best;
}

void BM_BackupSavesAgainstZip(benchmark::State& state) {
  test::DataFolder data;
  const fs::path game = data.data_dir() / "data" / "7952987A";
  const std::uint64_t total = env_number("PM_STORAGE_BENCH_BYTES", 2ull << 30);
  // 48 slot folders, each with one large save, a few medium files and many small ones, and a
  // storage folder of small files: the shapes a saved-games folder has.
  const std::uint64_t per_slot = total / 50;
  std::uint64_t written = 0;
  std::uint32_t seed = 1;
  for (int slot = 0; slot < 48; ++slot) {
    const fs::path folder = game / "saves" / ("SARC" + std::to_string(1000 + slot) + "~1a");
    write_bytes(folder / "main.sav", save_like(per_slot * 6 / 10, seed++));
    for (int i = 0; i < 4; ++i)
      write_bytes(folder / ("part" + std::to_string(i)), save_like(per_slot / 10 - 4096, seed++));
    for (int i = 0; i < 16; ++i)
      write_bytes(folder / "meta" / std::to_string(i), save_like(1024, seed++));
    written += per_slot;
  }
  for (int i = 0; i < 200; ++i)
    write_bytes(game / "storage" / ("s" + std::to_string(i)), save_like(total / 50 / 100, seed++));
  const fs::path ours_dir = data.temp.path() / "ours";
  const fs::path peer_zip = data.temp.path() / "peer.zip";

  double ours = 0, peer = 0;
  for (auto _ : state) {
    ours = best_of_three([&] {
      fs::remove_all(ours_dir);
      auto backup = write_saves_backup_zip(data.data_dir(), ours_dir, "");
      return backup && *backup;
    });
    const std::string command =
        "cd '" + game.string() + "' && zip -r -q -6 '" + peer_zip.string() + "' saves storage";
    peer = best_of_three([&] {
      fs::remove(peer_zip);
      return std::system(command.c_str()) == 0;
    });
    if (ours < 0 || peer < 0) state.SkipWithError("a backup failed");
    state.SetIterationTime(ours);
  }
  std::uint64_t ours_size = 0;
  for (const auto& entry : fs::directory_iterator(ours_dir))
    ours_size = fs::file_size(entry.path());
  state.counters["tree_bytes"] = static_cast<double>(written);
  state.counters["ours_s"] = ours;
  state.counters["zip_s"] = peer;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
  state.counters["ours_zip_bytes"] = static_cast<double>(ours_size);
  state.counters["zip_zip_bytes"] = static_cast<double>(fs::file_size(peer_zip));
}

void BM_MeasureTreeAgainstDu(benchmark::State& state) {
  test::DataFolder data;
  const fs::path root = data.temp.path() / "cache";
  const std::uint64_t files = env_number("PM_STORAGE_BENCH_FILES", 100'000);
  // Folders of 100 files, two levels deep, as shader caches lay them out.
  for (std::uint64_t i = 0; i < files; ++i) {
    const fs::path folder = root / std::to_string(i / 10'000) / std::to_string(i / 100 % 100);
    if (i % 100 == 0) fs::create_directories(folder);
    std::ofstream(folder / std::to_string(i), std::ios::binary) << std::string(i % 2048, 'c');
  }
  const std::string command = "du -sb '" + root.string() + "' >/dev/null";
  std::system(command.c_str());  // both sides start from the same cached metadata

  double ours = 0, peer = 0;
  FolderMeasure measured;
  for (auto _ : state) {
    ours = best_of_three([&] {
      measured = measure_folder(root);
      return measured.files == files;
    });
    peer = best_of_three([&] { return std::system(command.c_str()) == 0; });
    if (ours < 0 || peer < 0) state.SkipWithError("a measurement failed");
    state.SetIterationTime(ours);
  }
  state.counters["files"] = static_cast<double>(measured.files);
  state.counters["ours_s"] = ours;
  state.counters["du_s"] = peer;
  state.counters["ratio"] = peer > 0 ? ours / peer : 0;
}

BENCHMARK(BM_BackupSavesAgainstZip)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureTreeAgainstDu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pm
