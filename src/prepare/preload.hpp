#pragma once
// Preparing an older version through the port's own "preload" verb: the game's shader
// files collected and handed to the tool, its output logged and turned into throttled
// progress reports, and the prepared set recorded when the tool succeeds.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prepare/engineprep.hpp"
#include "prepare/launch_facts.hpp"
#include "prepare/prepare_events.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kGameExecutable = "game_scarlett_master.exe";
inline constexpr std::uint64_t kMaxPreloadFileBytes = 2ull * 1024 * 1024 * 1024;

// The folder named by the text holds the game's executable as a file.
bool game_folder_has_exe(std::string_view game_dir);

// The game's files of the kinds the tool reads, below the folder, links not followed,
// ordered by their lower-cased path text.
std::vector<std::filesystem::path> collect_preload_files(const std::filesystem::path& game_dir);

// The progress a line of the tool reports: "compiling", "pipelines" or "shaders".
std::optional<ProgressEntry> parse_preload_line(std::string_view line);

// The estimate of each stage (measured from its first line) and the throttle: a report goes
// out when 200 ms have passed since the last one, or it is the first or last of its stage.
class PreloadReports {
 public:
  explicit PreloadReports(std::chrono::steady_clock::time_point started) : last_(started) {}
  // The report to send for the entry now, or nothing when it is held back.
  std::optional<PrepareProgress> accept(const std::string& tag, const ProgressEntry& entry,
                                        std::chrono::steady_clock::time_point now);

 private:
  std::chrono::steady_clock::time_point last_;
  std::optional<std::chrono::steady_clock::time_point> compiling_since_;
  std::optional<std::chrono::steady_clock::time_point> pipelines_since_;
};

struct PreloadRun {
  std::string tag;
  std::filesystem::path version_dir;
  std::filesystem::path game_dir;
  std::string set;
  EnvPairs set_pairs;
  ProgressCallback on_progress;
  const CancelToken* cancel = nullptr;
};

// The tool's arguments: "preload", the files, and the fixed job settings.
std::vector<std::string> preload_args(const std::vector<std::filesystem::path>& files);

// Success, or the error text ("cancelled" when stopped on request).
Status run_engine_preload(const PreloadRun& run);

}  // namespace pm
