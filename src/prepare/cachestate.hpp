#pragma once
// Whether a version still needs its shaders and pipelines prepared, read from the markers
// and from the port's own caches (its warm pipeline manifest against the pipeline blobs on
// disk), and what the caches of a version hold for the cache panel.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "state/config.hpp"
#include "util/json.hpp"

namespace pm {

inline constexpr std::string_view kWarmManifestMagic = "PELMAN01";
inline constexpr std::uint64_t kWarmManifestMaxBytes = 128ull * 1024 * 1024;

// True when a preparation must run for this version, configuration and experiment.
bool preparation_needed(const Config& config, const std::filesystem::path& version_dir,
                        std::string_view experiment);

// pipelines/created-pipelines.bin in the cache folder is a file that is not empty.
bool has_created_pipelines(const std::filesystem::path& cache_dir);

struct CreatedPipelinesState {
  std::uint64_t modified = 0;  // Unix seconds; 0 when unknown
  std::uint64_t size = 0;
  bool has_shaders = false;  // the cache folder's shaders folder lists an entry
};
CreatedPipelinesState created_pipelines_state(const std::filesystem::path& cache_dir);

// Every key of the port's warm manifest has its blob (and the shader folder holds a shader).
// The answer is kept for the manifest path and last-write time for 59 whole seconds.
bool warm_manifest_complete(const std::filesystem::path& cache_dir,
                            std::filesystem::file_time_type stamp);

// What the newest preparation log of the preload area says it prepared.
struct LastPreparation {
  std::uint64_t shaders = 0;
  std::uint64_t untranslated = 0;
  std::uint64_t pipelines_known = 0;
  std::uint64_t pipelines_ready = 0;
  std::uint64_t library = 0;
  std::string kind;

  bool operator==(const LastPreparation&) const = default;
};

struct CacheScan {
  std::optional<LastPreparation> last;
  std::uint64_t last_when = 0;
  std::uint64_t library_bytes = 0;
  std::uint64_t library_when = 0;
  bool shaders_kept = false;
};

// The unsigned number at the end of the text before the first `marker`.
std::optional<std::uint64_t> number_before_marker(std::string_view text, std::string_view marker);
// Nothing when the log has no "prepared for " line.
std::optional<LastPreparation> parse_preparation_log(std::string_view text);
// The preload area's pipeline library, its shader folder and its newest telling log.
CacheScan scan_preload_area(const std::filesystem::path& preload_area);

Json last_preparation_json(const LastPreparation& last);

}  // namespace pm
