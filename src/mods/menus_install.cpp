/*
 * Fills the add-on's store folder from a local archive, a version's unpacked files or the
 * repository, and records what was put there. install_menu tries the local sources first and,
 * unless one of them fails, goes on to the repository. Both archive routes check the bytes against
 * a SHA-256 before unpack_menu_zip gets them, and the record is written only after the files are
 * in place. The store is written under lock_menu_store, which unpack_menu_zip takes again while
 * its callers here hold it, so that lock must allow nesting.
 */
#include "mods/menus_install.hpp"

#include <iostream>
#include <optional>
#include <span>
#include <system_error>

#include "archive/zip_memory.hpp"
#include "mods/menus_apply.hpp"
#include "net/clients.hpp"
#include "platform/files.hpp"
#include "state/paths.hpp"
#include "state/versions.hpp"
#include "util/ascii.hpp"
#include "util/os_error.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"
#include "util/unicode_text.hpp"

namespace pm {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMorvaId = "morva";

Status os_failure(const std::error_code& ec) { return fail(os_error_text(ec)); }

// Windows file systems compare names without regard to case: there an entry spelled
// Settings.ini is the player's settings.ini itself, and writing it would lose them.
constexpr bool kNamesIgnoreCase = fs::path::preferred_separator == '\\';

bool same_name(std::string_view name, std::string_view expected) {
  return kNamesIgnoreCase ? iequals_ascii(name, expected) : name == expected;
}

// The record of the maker's add-on when it is installed (its files in the store).
std::optional<Record> installed_record(const fs::path& mods) {
  const Menus menus = read_menus_file(mods);
  const MenuDef& row = morva_menu();
  if (!menu_installed(mods, menus, row)) return std::nullopt;
  // at() throws for a missing key, so this relies on menu_installed being true only when the
  // record exists.
  return menus.installed.at(std::string(row.id));
}

// Reads, changes and rewrites the whole menus file, so the caller must hold the store lock or a
// concurrent change could be lost. Records of other add-ons are kept, but the choice is
// overwritten.
Status store_record(const fs::path& mods, const Record& record) {
  Menus menus = read_menus_file(mods);
  menus.installed.insert_or_assign(std::string(kMorvaId), record);
  menus.choice = std::string(kMorvaId);
  return write_menus_file(mods, menus);
}

// A file that is_menu_file refuses or that cannot be read counts as a mismatch, not as an error.
bool file_matches(const fs::path& file, std::string_view sha256) {
  if (!is_menu_file(file)) return false;
  auto digest = file_sha256_hex(file);
  return digest && *digest == sha256;
}

// The first whitespace-separated token of a digest file, ASCII letters lowered.
std::string first_token(std::string_view text) {
  // For "AB12  menu.zip" pos stays at 0, end stops at 4 and the result is "ab12". Text that is
  // empty or all spaces gives an empty string, which is_lower_hex_digest then refuses for its
  // length.
  std::size_t pos = 0;
  while (pos < text.size()) {
    const CodePoint c = decode_utf8_at(text, pos);
    if (!is_unicode_space(c.value)) break;
    pos += c.length;
  }
  std::size_t end = pos;
  while (end < text.size()) {
    const CodePoint c = decode_utf8_at(text, end);
    if (is_unicode_space(c.value)) break;
    end += c.length;
  }
  return to_ascii_lower(text.substr(pos, end - pos));
}

// Capitals are refused, so the text has to come through first_token, which lowers them. The 64
// digits are the 32 bytes of a SHA-256.
bool is_lower_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Each folder below the base is made (or found) as a real folder, never passed through a link.
Status make_folders_below(fs::path& at, std::span<const std::string> parts) {
  for (const std::string& part : parts) {
    at /= path_from_utf8(part);
    std::error_code ec;
    // A folder that already exists is no error here, and a link to a folder may pass as well,
    // which is why the result is checked before the next part is added below it.
    fs::create_directory(at, ec);
    if (ec) return os_failure(ec);
    if (!is_real_folder(at)) return fail(link_refusal(at));
  }
  return {};
}

// Compares the path text only and never reads the disk. For a folder m/s, the target m/s/a/b gives
// "a/b" and is inside, m/x gives "../x" and is not, and m/s itself gives "." and is not.
bool lies_inside(const fs::path& target, const fs::path& folder) {
  const fs::path relative = target.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != ".." && *relative.begin() != ".";
}

// Where an entry goes inside the store folder: its base and the parts below it; nothing for an
// entry that is not the add-on's.
struct EntryPlace {
  fs::path base;
  std::vector<std::string> parts;
};

// The name "mods/X/a.txt" gives the store folder and the parts X and a.txt. A bare "mods" has a
// single part and gives nothing, so the parts of a returned place are never empty and unpack_entry
// can drop the last one.
std::optional<EntryPlace> entry_place(const fs::path& store, std::vector<std::string> parts) {
  if (parts.size() < 2) return std::nullopt;
  const std::string top = parts.front();
  parts.erase(parts.begin());
  if (top == "mods") return EntryPlace{store, std::move(parts)};
  if (top == "licenses") return EntryPlace{store / "licenses", std::move(parts)};
  return std::nullopt;
}

Status unpack_entry(const MemoryZip& zip, std::uint64_t index, const MemoryZipEntry& entry,
                    const fs::path& store, EntryPlace place) {
  const MenuDef& row = morva_menu();
  // The full target is put together first for the inside check, while "at" starts again from the
  // base and grows one verified folder at a time.
  fs::path target = place.base;
  for (const std::string& part : place.parts) target /= path_from_utf8(part);
  // An entry that would land outside the store is skipped as if it were not there; the rest of the
  // archive is still unpacked.
  if (!lies_inside(target, store)) return {};
  fs::path at = place.base;
  // The store folder itself was made before the loop over the entries; the licences folder is made
  // here when its first entry arrives.
  if (place.base == store) {
    // The player's settings of an earlier install stay.
    const bool settings = place.parts.size() == 2 && same_name(place.parts[0], row.dir) &&
                          same_name(place.parts[1], "settings.ini");
    if (settings && !entry.folder && is_menu_file(store / std::string(row.dir) / "settings.ini")) {
      return {};
    }
  } else if (auto made = make_real_folder(place.base); !made) {
    return made;
  }
  if (entry.folder) return make_folders_below(at, place.parts);
  // Without the file name, the remaining parts are the parent folders; target already holds the
  // full path.
  place.parts.pop_back();
  if (auto made = make_folders_below(at, place.parts); !made) return made;
  auto file = OutputFile::create_fresh(target);
  if (!file) return fail(file.error());
  std::uint64_t written = 0;
  auto copied = zip.read(index, [&](std::string_view piece) -> Status {
    // An entry that yields more than it declares is not the archive that was checked.
    written += piece.size();
    // check_caps added up declared sizes only, so its total holds for the disk only while no entry
    // writes more than it declared. The test comes before the write for that reason.
    if (written > entry.size) return fail("the " + std::string(row.name) + " zip is damaged");
    return file->write(piece);
  });
  if (!copied) return copied;
  // The result of closing is the entry's result, so a failure at this last step still stops the
  // install before anything is recorded.
  return file->close();
}

// The archive's size as its central directory declares it, within the caps.
Status check_caps(const MemoryZip& zip) {
  const std::string too_big =
      "the " + std::string(morva_menu().name) + " zip is too big: nothing was installed";
  const std::uint64_t count = zip.entry_count();
  if (count > kMenuZipEntryCap) return fail(too_big);
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto entry = zip.entry(i);
    if (!entry) return fail(entry.error());
    // Comparing with what is left avoids an overflow that total + size could have with a huge
    // declared size. The total never passes the cap, so the subtraction cannot wrap: after
    // 1,000,000,000 bytes, 73,741,824 are left.
    if (entry->size > kMenuZipContentCap - total) return fail(too_big);
    total += entry->size;
  }
  return {};
}

// The repository step: the answer of an unpack, nothing when the release is not newer than
// the installed add-on, or the failure.
Result<std::optional<MenusAnswer>> install_from_repository(const fs::path& mods,
                                                           const MenuPins& pins) {
  auto client = menu_http_client();
  if (!client) return fail(client.error());
  auto release = fetch_menu_release(**client, kMenuZipLimit, pins);
  if (!release) return fail(release.error());
  // False when nothing is installed, so the download goes ahead, and true for an equal tag, so the
  // same release is not installed twice. It reads the menus file afresh at each call.
  const auto not_newer = [&] {
    const auto record = installed_record(mods);
    return record && !is_newer_version(release->tag, record->tag);
  };
  if (not_newer()) return std::optional<MenusAnswer>();
  auto bytes = download_menu_zip(**client, release->url, release->size);
  if (!bytes) return fail(bytes.error());
  if (auto verified = verify_menu_download(*bytes, release->size, release->sha256); !verified) {
    return fail(verified.error());
  }
  // Taken only after the download, so a slow network does not keep the store locked; the price is
  // that the version question must be asked again.
  auto lock = lock_menu_store(mods);
  // The store may have changed while the archive came.
  if (not_newer()) return std::optional<MenusAnswer>();
  if (auto verified = verify_menu_download(*bytes, release->size, release->sha256); !verified) {
    return fail(verified.error());
  }
  auto answer = unpack_menu_zip(mods, *bytes, {release->tag, release->asset, release->sha256});
  if (!answer) return fail(answer.error());
  return std::optional<MenusAnswer>(std::move(*answer));
}

bool morva_installed(const MenusAnswer& answer) {
  for (const MenuEntry& entry : answer.menus) {
    if (entry.id == kMorvaId) return entry.installed;
  }
  return false;
}

}  // namespace

bool menu_files_match_pins(const fs::path& version, const MenuPins& pins) {
  const MenuDef& row = morva_menu();
  const fs::path version_mods = version / "mods";
  return file_matches(version_mods / std::string(row.plugin), pins.plugin_sha256) &&
         file_matches(version_mods / std::string(row.hook), pins.hook_sha256);
}

Result<MenusAnswer> install_version_menu(const fs::path& mods, const fs::path& version,
                                         const MenuPins& pins) {
  const MenuDef& row = morva_menu();
  auto lock = lock_menu_store(mods);
  // An equal or newer installed add-on is left alone and the current state is still a success.
  if (const auto record = installed_record(mods);
      record && !is_newer_version(pins.tag, record->tag)) {
    return menus_state(mods);
  }
  // install_menu has compared the files already, but this function can be called directly, and the
  // comparison here is made while the lock is held.
  if (!menu_files_match_pins(version, pins)) {
    return fail("the menu in this version is not the one this launcher knows");
  }
  const fs::path store = menu_store_folder(mods, row);
  if (auto made = make_real_folder(store); !made) return fail(made.error());
  const fs::path version_mods = version / "mods";
  for (const std::string_view name : {row.plugin, row.hook}) {
    if (auto copied = copy_menu_file(version_mods / std::string(name), store / std::string(name));
        !copied) {
      return fail(std::string(name) + ": " + copied.error());
    }
  }
  const fs::path data = version_mods / std::string(row.dir);
  // The data folder is optional: without it the plugin and the hook alone make up the install.
  // Passing true keeps a settings.ini already in the store.
  if (is_real_folder(data)) {
    if (auto copied = copy_tree(data, store / std::string(row.dir), true); !copied) {
      return fail(copied.error());
    }
  }
  const Record record{std::string(pins.tag), menu_archive_name(pins.tag),
                      std::string(pins.archive_sha256)};
  if (auto stored = store_record(mods, record); !stored) return fail(stored.error());
  return menus_state(mods);
}

Result<MenusAnswer> install_local_menu_zip(const fs::path& mods, const fs::path& archive) {
  const MenuDef& row = morva_menu();
  const auto bundled = [&](const std::string& message) {
    return fail("bundled " + std::string(row.name) + ": " + message);
  };
  auto lock = lock_menu_store(mods);
  const std::string name = utf8_of(archive.filename());
  const std::string version = menu_version_from_zip_name(name);
  // The version comes from the file name alone, so an archive that is not newer is turned away
  // before its size, digest or content is looked at.
  if (const auto record = installed_record(mods);
      record && !is_newer_version(version, record->tag)) {
    return menus_state(mods);
  }
  const std::string too_big = "the local " + std::string(row.name) + " zip is too big";
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(archive, ec);
  if (ec) return bundled(os_error_text(ec));
  if (size > kMenuZipLimit) return bundled(too_big);

  fs::path sidecar = archive;
  // += extends the file name, so menu.zip becomes menu.zip.sha256, where /= would look for a file
  // below the archive.
  sidecar += ".sha256";
  auto sidecar_text = read_whole_file(sidecar);
  if (!sidecar_text || !is_valid_utf8(*sidecar_text)) {
    return bundled("the local zip has no .sha256 file beside it");
  }
  const std::string expected = first_token(*sidecar_text);
  if (!is_lower_hex_digest(expected))
    return bundled("the local zip's .sha256 file holds no SHA-256");

  auto bytes = read_whole_file(archive);
  if (!bytes) return bundled(bytes.error());
  // Measured again on the bytes in memory, since the file may have grown after its size was asked
  // for.
  if (bytes->size() > kMenuZipLimit) return bundled(too_big);
  const std::string digest = sha256_hex(*bytes);
  if (digest != expected) return bundled("SHA-256 mismatch: " + digest + " instead of " + expected);
  return unpack_menu_zip(mods, *bytes, {"v" + version, name, digest});
}

// Does no digest check of its own: the bytes must be verified before the call. Links, names that
// plain_entry_components refuses and entries outside the two known top folders are passed over,
// while a read or write failure ends the unpacking with no record written.
Result<MenusAnswer> unpack_menu_zip(const fs::path& mods, std::string_view bytes,
                                    const Record& record) {
  const MenuDef& row = morva_menu();
  auto lock = lock_menu_store(mods);
  auto zip = MemoryZip::open(bytes);
  if (!zip) return fail(zip.error());
  if (auto capped = check_caps(*zip); !capped) return fail(capped.error());
  const fs::path store = menu_store_folder(mods, row);
  // A link in the store's place would take every file elsewhere.
  if (auto made = make_real_folder(store); !made) return fail(made.error());

  for (std::uint64_t i = 0; i < zip->entry_count(); ++i) {
    auto entry = zip->entry(i);
    if (!entry) return fail(entry.error());
    if (entry->link) continue;
    auto parts = plain_entry_components(entry->name);
    if (!parts) continue;
    auto place = entry_place(store, std::move(*parts));
    if (!place) continue;
    if (auto done = unpack_entry(*zip, i, *entry, store, std::move(*place)); !done) {
      return fail(done.error());
    }
  }
  // Comes before the record, so an add-on without its plugin or hook is never stored as the
  // installed one.
  if (!menu_files_present(store, row)) {
    return fail("the " + std::string(row.name) + " zip lacks " + std::string(row.plugin) + " or " +
                std::string(row.hook));
  }
  if (auto stored = store_record(mods, record); !stored) return fail(stored.error());
  return menus_state(mods);
}

Result<MenusAnswer> install_menu(std::string_view id, const std::vector<fs::path>& version_folders,
                                 const MenuPins& pins) {
  if (id != kMorvaId) return fail("Only Morva Menu is supported");
  auto mods = mods_dir();
  if (!mods) return fail(mods.error());
  if (auto loaded = load_menus(*mods); !loaded) return fail(loaded.error());

  const auto archive = find_version_menu_zip(version_folders);
  std::optional<MenusAnswer> local;
  // When an archive is found, its failure ends the whole install: neither the unpacked copies nor
  // the repository are tried in its place.
  if (archive) {
    auto installed = install_local_menu_zip(*mods, *archive);
    if (!installed) return fail(installed.error());
    local = std::move(*installed);
  } else {
    // The callers list versions oldest first: the newest is tried first.
    for (auto it = version_folders.rbegin(); it != version_folders.rend(); ++it) {
      if (!menu_files_match_pins(*it, pins)) continue;
      auto installed = install_version_menu(*mods, *it, pins);
      if (!installed) return fail(installed.error());
      local = std::move(*installed);
      break;
    }
  }

  auto remote = install_from_repository(*mods, pins);
  MenusAnswer answer;
  if (remote) {
    // A repository install gives the newest state. When it had nothing newer, the local install's
    // answer is used, and without one the state is read from the store.
    answer = *remote ? std::move(**remote) : local ? std::move(*local) : menus_state(*mods);
  } else if (local) {
    std::cerr << "morva menu: " << remote.error() << "\n";
    answer = std::move(*local);
  } else {
    answer = menus_state(*mods);
    // A repository that cannot be reached is an error only if no add-on is installed; otherwise
    // the failure goes to standard error and the existing add-on is the answer.
    if (!morva_installed(answer)) {
      const std::string& cause = remote.error();
      return fail("No se pudo descargar Morva Menu desde su repositorio (" + cause +
                  ") / Could not download Morva Menu from its repository (" + cause + ")");
    }
    std::cerr << "morva menu: " << remote.error() << "\n";
  }
  return version_archive_text(std::move(answer), archive);
}

Status install_menu_with_engine(const std::string& tag, const fs::path& version) {
  if (!tag_at_least(tag, 2, 2, 0)) return {};
  const MenuDef& row = morva_menu();
  bool install = false;
  std::optional<std::string> remembered;
  // With no mods folder to be had, install stays false and the engine install goes on without the
  // add-on.
  if (auto mods = mods_dir()) {
    const Menus menus = read_menus_file(*mods);
    if (menus.installed.empty()) {
      install = true;
    } else {
      remembered = menus.choice;
      const auto it = menus.installed.find(std::string(row.id));
      // Another add-on alone, or a test build of the maker's, is left as it is.
      if (it != menus.installed.end() && it->second.tag != "local-test") {
        const std::string_view required = tag_at_least(tag, 2, 4, 0) ? "1.0.0" : "0.3.1";
        // For version 2.4.0 the need is 1.0.0, so an installed 0.3.1 is replaced; for 2.3.0 the
        // need is 0.3.1, so the same add-on stays.
        install = version_numbers_greater(parse_version_numbers(required),
                                          parse_version_numbers(it->second.tag));
      }
    }
  }
  if (!install) return {};
  // The client is not used further: building it only shows whether one can be built, and that
  // failure is passed on.
  auto client = download_client();
  if (!client) return fail(client.error());
  auto installed = install_menu(row.id, {version});
  if (!installed) {
    std::cerr << "\nmod menu: " << installed.error() << "\n";
    return {};
  }
  // The install made the add-on the choice, so an earlier choice such as off is put back. With no
  // earlier record there is none to restore, and the new add-on stays chosen.
  if (remembered) (void)choose_menu(*remembered, {version});
  return {};
}

}  // namespace pm
