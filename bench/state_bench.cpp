// get_state on a data folder with 20 installed versions and a 200-line settings file,
// against the raw reads of exactly what it looks at: the four files it reads (config.json, the
// start script of the version in use and the environment script it names, the settings
// file), the listing of the version folder and the test for each version's executable.
// Goal: no more than twice the raw reads. A second baseline adds every other question the
// snapshot asks the file system about the version in use (its DLSS files, the frame
// generation helper, the game's executable, the format tables, PowerShell 7). Each figure is
// given as the mean and as the best round.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

#include "runtime/dlss.hpp"
#include "state/config.hpp"
#include "state/state.hpp"
#include "support/data_folder.hpp"

namespace {
namespace fs = std::filesystem;

std::string play_script(int n) {
  std::string text = "# start script " + std::to_string(n) + "\nparam([switch]$SkipPreparation)\n";
  text += "$menuAllowed = [ordered]@{\n";
  for (int i = 0; i < 20; ++i) {
    text += "  PELLMAR_OPTION_" + std::to_string(i) + " = @('', '0', '1', '2')\n";
  }
  text += "}\n. \"$PSScriptRoot\\ENV_AMD.ps1\"\nPELLMAR_LAUNCHER_SWITCHES\n";
  text += "$k -in @('GPU_VENDOR', 'FRAME_GENERATOR', 'MFG_UNLOCKER')\n";
  text += "$k -eq 'ULTRAWIDE' PELLMAR_F10_START MORVA-PICTURE-MODES\n";
  while (text.size() < 24 * 1024) text += "Write-Host 'preparing the environment of the port'\n";
  return text;
}

std::string env_script() {
  std::string text = "# environment\n$TextureRoomPercent = 80\n";
  while (text.size() < 12 * 1024) text += "$env:PELLMAR_SOMETHING = 'value of the setting'\n";
  return text;
}

std::string settings_file() {
  std::string text = "# Saved by the F1 menu\n";
  for (int i = 1; i < 200; ++i) {
    text += "PELLMAR_OPTION_" + std::to_string(i % 20) + "=" + std::to_string(i % 3) + "\n";
  }
  return text;
}

struct Fixture {
  pm::test::DataFolder data;
  std::vector<fs::path> files;
  fs::path versions;
  std::vector<fs::path> probes;

  Fixture() {
    for (int i = 0; i < 20; ++i) {
      data.install_version("v2." + std::to_string(i) + ".0", play_script(i), env_script());
    }
    data.write_settings(settings_file());
    pm::Config config = pm::load_config();
    config.selected = "v2.19.0";
    config.game_dir = (data.temp.path() / "game").string();
    (void)pm::write_config(config);
    versions = data.launcher_dir() / "versions";
    const fs::path scripts = versions / "v2.19.0" / "scripts";
    files = {data.config_path(), scripts / "PLAY_AMD.ps1", scripts / "ENV_AMD.ps1",
             data.settings_path()};
    const fs::path in_use = versions / "v2.19.0";
    for (const auto& file : pm::dlss_pack_files()) probes.push_back(in_use / file.destination);
    probes.push_back(in_use / "mfg" / "winmm.dll");
    probes.push_back(data.temp.path() / "game" / "game_scarlett_master.exe");
    probes.push_back(data.data_dir() / "providers" / "format-tables" / "bcpack-tables.bin");
    probes.push_back(data.launcher_dir() / "PowerShell-7.7.1-win-x64" / "pwsh.dll");
  }
};

std::size_t read_all_raw(const std::vector<fs::path>& files, const fs::path& versions) {
  std::size_t total = 0;
  for (const auto& entry : fs::directory_iterator(versions)) {
    std::error_code ec;
    total += fs::is_regular_file(entry.path() / "pellmar-amd.exe", ec) ? 1 : 0;
  }
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    total += static_cast<std::size_t>(in.gcount());
  }
  return total;
}

std::size_t probe_raw(const std::vector<fs::path>& probes) {
  std::size_t found = 0;
  for (const fs::path& probe : probes) {
    std::error_code ec;
    found += fs::is_regular_file(fs::symlink_status(probe, ec)) ? 1 : 0;
  }
  return found;
}

std::size_t get_state_text() {
  auto value = pm::respond_state();
  auto text = pm::to_compact_json(*value);
  return text->size();
}

void BM_GetStateAgainstRawReads(benchmark::State& state) {
  Fixture fixture;
  using Clock = std::chrono::steady_clock;
  Clock::duration raw{}, probes{}, snapshot{};
  // Best of all rounds too: on a shared machine the means carry the neighbours' load.
  Clock::duration raw_best = Clock::duration::max(), probes_best = Clock::duration::max(),
                  snapshot_best = Clock::duration::max();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(read_all_raw(fixture.files, fixture.versions));
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(probe_raw(fixture.probes));
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(get_state_text());
    const auto t3 = Clock::now();
    raw += t1 - t0;
    probes += t2 - t1;
    snapshot += t3 - t2;
    raw_best = std::min(raw_best, t1 - t0);
    probes_best = std::min(probes_best, t2 - t1);
    snapshot_best = std::min(snapshot_best, t3 - t2);
  }
  const auto us = [](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
  };
  const double n = static_cast<double>(state.iterations());
  const double raw_us = us(raw) / n;
  const double state_us = us(snapshot) / n;
  const double probes_us = us(probes) / n;
  state.counters["files_read"] = static_cast<double>(fixture.files.size());
  state.counters["raw_us"] = raw_us;
  state.counters["get_state_us"] = state_us;
  state.counters["ratio"] = state_us / raw_us;
  state.counters["ratio_all_questions"] = state_us / (raw_us + probes_us);
  state.counters["best_raw_us"] = us(raw_best);
  state.counters["best_get_state_us"] = us(snapshot_best);
  state.counters["best_ratio"] = us(snapshot_best) / us(raw_best);
  state.counters["best_ratio_all_questions"] = us(snapshot_best) / (us(raw_best) + us(probes_best));
}
BENCHMARK(BM_GetStateAgainstRawReads)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
