/*
 * Turns the engine catalog and the installed tags into the JSON the page shows: the full version
 * list and the single update offer. Both entry points refresh the catalog before they read it,
 * then pass plain vectors to release_rows or pick_engine_update, which fetch nothing themselves.
 * Channel ranks from engine_channel and keys from parse_version_key decide what is offered. The
 * refresh result is not looked at, so the answer comes from whatever catalog_engines() then holds.
 */
#include "releases/release_list.hpp"

#include <algorithm>

#include "net/forge.hpp"
#include "releases/version_rules.hpp"
#include "state/config.hpp"
#include "state/versions.hpp"

namespace pm {
namespace {

// No language, or anything but exactly "en", counts as Spanish.
bool english(const std::optional<std::string>& lang) { return lang && *lang == "en"; }

std::string facts_line(const Engine& engine) {
  return std::string(kForgeHost) + " \u00B7 Windows x64 \u00B7 " +
         std::to_string(engine.parts.size()) + " parts \u00B7 SHA-256";
}

bool contains(const std::vector<std::string>& tags, const std::string& tag) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

}  // namespace

std::string configured_selection() { return load_config().selected; }

Json release_row_json(const ReleaseRow& row) {
  Json out = Json::object();
  out["tag"] = row.tag;
  out["name"] = row.name;
  out["prerelease"] = row.prerelease;
  out["published"] = row.published;
  out["notes"] = row.notes;
  out["url"] = row.url;
  out["zip_size"] = row.zip_size;
  out["installable"] = row.installable;
  out["installed"] = row.installed;
  out["reprepare"] = row.reprepare;
  return out;
}

Json engine_update_json(const EngineUpdate& offer) {
  Json out = Json::object();
  out["tag"] = offer.tag;
  out["name"] = offer.name;
  out["notes"] = offer.notes;
  out["size"] = offer.size;
  out["published"] = offer.published;
  out["channel"] = offer.channel;
  out["reprepare"] = offer.reprepare;
  out["launcher_too_old"] = offer.launcher_too_old;
  out["from"] = offer.from;
  return out;
}

// Falls back to the other language when the wanted text is empty, so the result is empty only when
// both are.
std::string notes_for(const Engine& engine, const std::optional<std::string>& lang) {
  const std::string& first = english(lang) ? engine.notes.en : engine.notes.es;
  const std::string& second = english(lang) ? engine.notes.es : engine.notes.en;
  return first.empty() ? second : first;
}

std::vector<ReleaseRow> release_rows(const std::vector<Engine>& engines,
                                     const std::vector<std::string>& installed,
                                     const std::optional<std::string>& lang) {
  std::vector<ReleaseRow> rows;
  for (const Engine& e : engines) {
    ReleaseRow row;
    row.tag = e.tag;
    row.name = e.name;
    row.prerelease = engine_channel(e.channel, e.tag) != 3;
    row.published = e.published;
    std::string notes = notes_for(e, lang);
    row.notes = notes.empty() ? facts_line(e) : notes + "\n\n" + facts_line(e);
    row.url = repository_web_address() + "/releases/tag/" + e.tag;
    row.zip_size = e.zip_size;
    // A version whose digests stand in cannot pass its download's check.
    row.installable = launcher_meets_minimum(e.min_launcher) && !has_stand_in_digests(e);
    row.installed = contains(installed, e.tag);
    row.reprepare = e.reprepare;
    rows.push_back(std::move(row));
  }
  // Newest first; the stable sort keeps catalog order between tags of which neither is newer.
  std::stable_sort(rows.begin(), rows.end(), [](const ReleaseRow& a, const ReleaseRow& b) {
    return tag_newer(a.tag, b.tag);
  });
  return rows;
}

// An entry must pass every test: not rank 1, not below the rank in use, a strictly higher key, and
// not installed yet. With rank 3 in use, a newer rank 2 entry is refused; with rank 2 in use, a
// newer rank 3 entry passes.
bool is_offered_engine(const Engine& entry, std::uint8_t rank_in_use, const VersionKey& key_in_use,
                       const std::vector<std::string>& installed) {
  std::uint8_t rank = engine_channel(entry.channel, entry.tag);
  if (rank == 1) return false;
  if (rank < rank_in_use) return false;
  if (!(parse_version_key(entry.tag) > key_in_use)) return false;
  return !contains(installed, entry.tag);
}

std::optional<EngineUpdate> pick_engine_update(const std::vector<Engine>& engines,
                                               const std::vector<std::string>& installed,
                                               const std::string& effective,
                                               const std::optional<std::string>& lang) {
  // An offer needs an installed version to compare with; without one there is nothing to update
  // from.
  if (effective.empty() || !contains(installed, effective)) return std::nullopt;
  // The tag alone gives the rank unless the catalog lists the version, whose own channel then
  // counts.
  std::uint8_t rank = channel_from_tag(effective);
  for (const Engine& e : engines) {
    if (e.tag == effective) {
      rank = engine_channel(e.channel, e.tag);
      break;
    }
  }
  // Rank 1 is the lowest bar in is_offered_engine, so leaving it would let rank 2 entries through;
  // raised to 3, it admits only rank 3 or higher.
  if (rank == 1) rank = 3;
  VersionKey key = parse_version_key(effective);
  const Engine* best = nullptr;
  VersionKey best_key;
  for (const Engine& e : engines) {
    if (!is_offered_engine(e, rank, key, installed)) continue;
    VersionKey candidate = parse_version_key(e.tag);
    // With equal keys the later catalog entry wins.
    if (best == nullptr || candidate >= best_key) {
      best = &e;
      best_key = std::move(candidate);
    }
  }
  if (best == nullptr) return std::nullopt;
  EngineUpdate offer;
  offer.tag = best->tag;
  offer.name = best->name;
  offer.notes = notes_for(*best, lang);
  offer.size = best->zip_size;
  offer.published = best->published;
  offer.channel = std::string(channel_word(engine_channel(best->channel, best->tag)));
  // A change in either of the first two numbers forces a new preparation: 1.4.2 to 1.5.0 does,
  // 1.4.2 to 1.4.3 leaves it to the entry's own flag. If either key has fewer than two numbers,
  // only that flag counts.
  bool minor_change = false;
  if (best_key.numbers.size() >= 2 && key.numbers.size() >= 2) {
    minor_change = best_key.numbers[0] != key.numbers[0] || best_key.numbers[1] != key.numbers[1];
  }
  offer.reprepare = best->reprepare || minor_change;
  offer.launcher_too_old =
      !best->min_launcher.empty() && !launcher_meets_minimum(best->min_launcher);
  offer.from = effective;
  return offer;
}

Json list_releases(const std::optional<std::string>& lang, bool force) {
  if (force) {
    fetch_remote_catalog();
  } else {
    refresh_remote_catalog();
  }
  std::vector<std::string> installed = list_installed_versions();
  Json rows = Json::array();
  for (const ReleaseRow& row : release_rows(catalog_engines(), installed, lang)) {
    rows.push_back(release_row_json(row));
  }
  return rows;
}

// Answers null both when no version folder is found for the selection and when nothing newer
// qualifies.
Json engine_update(const std::optional<std::string>& lang) {
  refresh_remote_catalog();
  std::optional<std::string> effective = find_version_dir(configured_selection());
  if (!effective) return nullptr;
  auto offer = pick_engine_update(catalog_engines(), list_installed_versions(), *effective, lang);
  return offer ? engine_update_json(*offer) : Json(nullptr);
}

}  // namespace pm
