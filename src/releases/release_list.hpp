#pragma once
// What the player sees of the engine catalog: one row per known version, and at most one
// update offer for the version in use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "releases/catalog.hpp"
#include "releases/version_rules.hpp"
#include "util/json.hpp"

namespace pm {

struct ReleaseRow {
  std::string tag;
  std::string name;
  bool prerelease = false;
  std::string published;
  std::string notes;
  std::string url;
  std::uint64_t zip_size = 0;
  bool installable = false;
  bool installed = false;
  bool reprepare = false;
};

struct EngineUpdate {
  std::string tag;
  std::string name;
  std::string notes;
  std::uint64_t size = 0;
  std::string published;
  std::string channel;
  bool reprepare = false;
  bool launcher_too_old = false;
  std::string from;
};

Json release_row_json(const ReleaseRow& row);
Json engine_update_json(const EngineUpdate& offer);

// The notes in the asked language, falling back to the other one when empty.
std::string notes_for(const Engine& engine, const std::optional<std::string>& lang);

std::vector<ReleaseRow> release_rows(const std::vector<Engine>& engines,
                                     const std::vector<std::string>& installed,
                                     const std::optional<std::string>& lang);

bool is_offered_engine(const Engine& entry, std::uint8_t rank_in_use, const VersionKey& key_in_use,
                       const std::vector<std::string>& installed);

// The offer for the version in use (`effective`, an installed tag), or nothing.
std::optional<EngineUpdate> pick_engine_update(const std::vector<Engine>& engines,
                                               const std::vector<std::string>& installed,
                                               const std::string& effective,
                                               const std::optional<std::string>& lang);

// What the commands do (releases/release_list_commands.hpp).
Json list_releases(const std::optional<std::string>& lang, bool force);
Json engine_update(const std::optional<std::string>& lang);

// The configuration's `selected` tag (empty when unset or unreadable).
std::string configured_selection();

}  // namespace pm
