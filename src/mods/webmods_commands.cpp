/*
 * Answers the page's web mod commands. Listing and installing check their requirements and then
 * give a fixed answer, an empty offline list or a refusal, while the other three work on the
 * folders on disk. Opening and removing get their path from webmod_folder, so a bad id or a link
 * fails before anything is touched.
 */
#include "mods/webmods_commands.hpp"

#include "mods/webmods.hpp"
#include "net/clients.hpp"
#include "platform/services.hpp"
#include "state/paths.hpp"
#include "util/remove_tree.hpp"

namespace pm {

namespace {

// What the list and the install still check before they answer: the client they once sent
// with, and the mods folder.
Status catalog_ready() {
  // Neither value is kept; the client is tried first, so its error wins when both would fail.
  auto client = download_client();
  if (!client) return fail(client.error());
  if (auto mods = mods_dir(); !mods) return fail(mods.error());
  return {};
}

}  // namespace

Result<Json> webmods_list_command(const Args&, const CallContext&) {
  if (auto ready = catalog_ready(); !ready) return fail(ready.error());
  return Json{{"mods", Json::array()}, {"offline", true}};
}

Result<Json> webmods_install_command(const Args&, const CallContext&) {
  if (auto ready = catalog_ready(); !ready) return fail(ready.error());
  return fail("this mod is not in the list");
}

// Answers an empty array, not an error, when no mod was ever downloaded.
Result<Json> webmods_installed_command(const Args&, const CallContext&) {
  auto mods = mods_dir();
  if (!mods) return fail(mods.error());
  Json list = Json::array();
  for (const WebModInstalled& mod : list_webmod_tags(*mods)) {
    list.push_back(serialize_webmod_entry(mod));
  }
  return list;
}

Result<Json> webmods_remove_command(const Args& args, const CallContext&) {
  auto mods = mods_dir();
  if (!mods) return fail(mods.error());
  auto folder = webmod_folder(*mods, args.text(0));
  if (!folder) return fail(folder.error());
  // The whole folder goes, TAG.txt included, so the mod is gone from the next listing.
  if (auto removed = remove_tree(*folder); !removed) return fail(removed.error());
  return Json(nullptr);
}

Result<Json> webmods_open_command(const Args& args, const CallContext&) {
  auto mods = mods_dir();
  if (!mods) return fail(mods.error());
  auto folder = webmod_folder(*mods, args.text(0));
  if (!folder) return fail(folder.error());
  if (auto opened = services().opener->open_path(*folder); !opened) return fail(opened.error());
  return Json(nullptr);
}

}  // namespace pm
