/*
 * Finds and lists the downloaded mods straight from the disk, keeping nothing in memory between
 * calls. The same id rule guards the lookup and filters the listing, so a listed id is accepted
 * again by webmod_folder.
 */
#include "mods/webmods.hpp"

#include <system_error>

#include "mods/menus.hpp"
#include "platform/files.hpp"
#include "util/path_text.hpp"
#include "util/unicode_text.hpp"

namespace pm {

namespace fs = std::filesystem;

bool is_webmod_id(std::string_view id) {
  // With no dots or separators allowed, an id such as ".." or "a/b" is refused, and the joined
  // path stays one level below webmods.
  if (id.empty() || id.size() > 80) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<fs::path> webmod_folder(const fs::path& mods, std::string_view id) {
  if (!is_webmod_id(id)) return fail("invalid mod");
  const fs::path folder = mods / "webmods" / std::string(id);
  // A link in a mod's place is no mod: it is neither opened nor removed through.
  if (!is_real_folder(folder)) return fail("not downloaded");
  return folder;
}

std::vector<WebModInstalled> list_webmod_tags(const fs::path& mods) {
  std::vector<WebModInstalled> out;
  std::error_code ec;
  fs::directory_iterator it(mods / "webmods", ec);
  // A web mods folder that is missing or cannot be read gives an empty list, not an error.
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path folder = it->path();
    if (!is_real_folder(folder)) continue;
    const std::string name = lossy_utf8_of(folder.filename());
    auto tag = read_whole_file(folder / "TAG.txt");
    if (!tag || !is_valid_utf8(*tag)) continue;
    if (!is_webmod_id(name)) continue;
    out.push_back({name, std::string(trim_unicode(*tag)), lossy_utf8_of(folder)});
  }
  return out;
}

Json serialize_webmod_entry(const WebModInstalled& mod) {
  return {{"id", mod.id}, {"tag", mod.tag}, {"folder", mod.folder}};
}

}  // namespace pm
