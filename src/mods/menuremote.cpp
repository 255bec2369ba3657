/*
 * Finds the latest menu release in its forge repository, and downloads and checks files from it.
 * fetch_menu_release reads the release JSON, accepts only a stable tag, picks the one zip with the
 * expected name and settles its SHA-256. The MenuRelease it returns carries the address, size and
 * digest that download_menu_zip and verify_menu_download work with. Addresses are built here from
 * the tag and file name, and is_menu_repo_url tests them before a request and again at redirects.
 */
#include "mods/menuremote.hpp"

#include <chrono>

#include "mods/menus.hpp"
#include "net/clients.hpp"
#include "net/forge.hpp"
#include "util/sha256.hpp"
#include "util/strict_json.hpp"

namespace pm {

namespace {

// The menu release the engine versions ship. Its digests are set from that release's files
// when it is published; until then no file and no archive can match them.
constexpr MenuPins kShippedMenuPins = {
    "v1.0.0",
    "4d4f525641204d454e55207631302e3020617263686976652070696e00000001",
    "4d4f525641204d454e552076312e302e3020706c7567696e2070696e00000002",
    "4d4f525641204d454e552076312e302e3020686f6f6b2070696e000000000003",
};

constexpr std::string_view kOversized = "oversized download";

// The order gives the index that read_release passes to field(). Fields marked true are
// dereferenced there without a null check; the others may be absent.
constexpr FieldSpec kReleaseFields[] = {
    {"tag_name", true}, {"prerelease", false}, {"draft", false}, {"assets", true}};
constexpr FieldSpec kAssetFields[] = {
    {"name", true}, {"size", true}, {"digest", false}, {"browser_download_url", false}};

struct Asset {
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::string> digest;
};

struct Release {
  std::string tag_name;
  bool prerelease = false;
  bool draft = false;
  std::vector<Asset> assets;
};

// Treats an explicit JSON null like an absent field, so optional fields have one empty case to
// handle.
const JsonNode* present(const JsonNode* node) {
  return node == nullptr || node->kind == JsonNode::Kind::Null ? nullptr : node;
}

Result<bool> optional_bool(const JsonNode* node) {
  if (present(node) == nullptr) return false;
  return read_bool(*node);
}

Result<Asset> read_asset(const JsonNode& node) {
  auto view = RecordView::open(node, "Asset", kAssetFields);
  if (!view) return fail(view.error());
  Asset asset;
  auto name = read_string(*view->field(0));
  if (!name) return fail(name.error());
  asset.name = std::move(*name);
  auto size = read_u64(*view->field(1));
  if (!size) return fail(size.error());
  asset.size = *size;
  if (const JsonNode* digest = present(view->field(2))) {
    auto text = read_string(*digest);
    if (!text) return fail(text.error());
    asset.digest = std::move(*text);
  }
  // The address is checked to be a string and then dropped: downloads use the one
  // menu_download_url builds, so the release text cannot choose where they go.
  if (const JsonNode* url = present(view->field(3))) {
    if (auto text = read_string(*url); !text) return fail(text.error());
  }
  return asset;
}

Result<Release> read_release(std::string_view text) {
  auto root = read_json_document(text);
  if (!root) return fail(root.error());
  auto view = RecordView::open(*root, "Release", kReleaseFields);
  if (!view) return fail(view.error());
  Release release;
  auto tag = read_string(*view->field(0));
  if (!tag) return fail(tag.error());
  release.tag_name = std::move(*tag);
  auto prerelease = optional_bool(view->field(1));
  if (!prerelease) return fail(prerelease.error());
  release.prerelease = *prerelease;
  auto draft = optional_bool(view->field(2));
  if (!draft) return fail(draft.error());
  release.draft = *draft;
  auto assets = read_sequence(*view->field(3));
  if (!assets) return fail(assets.error());
  // One malformed asset refuses the whole release, even when it is not the zip.
  for (const JsonNode& item : **assets) {
    auto asset = read_asset(item);
    if (!asset) return fail(asset.error());
    release.assets.push_back(std::move(*asset));
  }
  return release;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// 64 hexadecimal digits, lowered; nothing otherwise.
std::optional<std::string> hex_digest(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  std::string out(text);
  for (char& c : out) {
    if (!is_hex(c)) return std::nullopt;
    // Lowered because digests are compared as text, here with the pins and later with sha256_hex.
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// "v" and three parts of 1 to 4 digits.
bool is_stable_menu_tag(std::string_view tag) {
  // "v1.10.0" passes; "v1.0.0-rc1" fails because "-rc1" is left after the third part, and
  // "v12345.0.0" because its first part has five digits. What passes holds only "v", digits and
  // dots, so it can go into an address and a file name as it is.
  if (!tag.starts_with('v')) return false;
  tag.remove_prefix(1);
  for (int part = 0; part < 3; ++part) {
    std::size_t digits = 0;
    while (digits < tag.size() && is_digit(tag[digits])) ++digits;
    if (digits < 1 || digits > 4) return false;
    tag.remove_prefix(digits);
    if (part < 2) {
      if (!tag.starts_with('.')) return false;
      tag.remove_prefix(1);
    }
  }
  return tag.empty();
}

// The two forms the common checksum tools write: the digest alone, or the digest, two blanks
// (or a blank and "*") and the file's name; one line break may end it.
std::optional<std::string> digest_from_sidecar(std::string_view bytes, std::string_view archive) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  if (bytes.ends_with("\r\n")) {
    bytes.remove_suffix(2);
  } else if (bytes.ends_with("\n")) {
    bytes.remove_suffix(1);
  }
  if (bytes.size() < 64) return std::nullopt;
  auto digest = hex_digest(bytes.substr(0, 64));
  if (!digest) return std::nullopt;
  const std::string_view rest = bytes.substr(64);
  const std::string name(archive);
  // A file that names another archive is refused, so a checksum meant for a different asset is not
  // taken for this one.
  if (rest.empty() || rest == "  " + name || rest == " *" + name) return digest;
  return std::nullopt;
}

// Settles the expected digest from the first source that applies: the asset's own digest field,
// then the pin when the tag is the pinned one, then a small checksum file beside the zip. An empty
// digest field counts as absent, but a malformed one is an error and does not fall through to the
// next source.
Result<std::string> release_digest(HttpClient& client, const Release& release, const Asset& archive,
                                   const MenuPins& pins) {
  if (archive.digest && !archive.digest->empty()) {
    const std::string_view text = *archive.digest;
    if (!text.starts_with("sha256:")) return fail("unknown digest kind");
    auto digest = hex_digest(text.substr(7));
    if (!digest) return fail("invalid digest");
    // For the pinned tag the forge's digest has to agree with the pin, so a replaced zip is
    // refused even when the release entry was changed with it.
    if (release.tag_name == pins.tag && *digest != pins.archive_sha256) {
      return fail("the hash of Morva Menu " + release.tag_name +
                  " is not the one this launcher knows");
    }
    return *digest;
  }
  if (release.tag_name == pins.tag) return std::string(pins.archive_sha256);
  const std::string sidecar_name = archive.name + ".sha256";
  const Asset* sidecar = nullptr;
  for (const Asset& asset : release.assets) {
    if (asset.name == sidecar_name) {
      sidecar = &asset;
      break;
    }
  }
  if (sidecar == nullptr) return fail("the release gives no SHA-256 for the zip");
  // The listed size becomes the download limit, so it is bounded first; 256 bytes leave room for
  // 64 digits, two separator characters, a file name and a line break.
  if (sidecar->size < 1 || sidecar->size > 256) return fail("unexpected SHA-256 file");
  auto bytes =
      download_menu_zip(client, menu_download_url(release.tag_name, sidecar_name), sidecar->size);
  if (!bytes) return fail(bytes.error());
  auto digest = digest_from_sidecar(*bytes, archive.name);
  if (!digest) return fail("invalid SHA-256 file");
  return *digest;
}

}  // namespace

const MenuPins kMenuPins = kShippedMenuPins;

std::string menu_release_url() {
  return "https://" + std::string(kForgeHost) + "/api/v1/repos/" + std::string(kMenuRepository) +
         "/releases/latest";
}

std::string menu_download_url(std::string_view tag, std::string_view name) {
  return "https://" + std::string(kForgeHost) + "/" + std::string(kMenuRepository) +
         "/releases/download/" + std::string(tag) + "/" + std::string(name);
}

// "v1.2.3" puts "1.2.3" between the prefix and the suffix of the menu's table row.
std::string menu_archive_name(std::string_view tag) {
  if (tag.starts_with('v')) tag.remove_prefix(1);
  const MenuDef& row = morva_menu();
  return std::string(row.zip_prefix) + std::string(tag) + std::string(row.zip_suffix);
}

// Accepts two shapes on the forge host: the latest-release address exactly, and addresses below
// this repository's release downloads that carry no query.
bool is_menu_repo_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (!url.starts_with(kScheme)) return false;
  const std::string_view rest = url.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path =
      slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  if (authority.find_first_of("@:") != std::string_view::npos) return false;
  // An encoded "..", "/" or "\" (or a fragment) could reach another repository on a server
  // that decodes the path itself.
  if (path.find("..") != std::string_view::npos ||
      path.find_first_of("\\%#") != std::string_view::npos) {
    return false;
  }
  if (authority != kForgeHost) return false;
  const std::string repository(kMenuRepository);
  if (path == "api/v1/repos/" + repository + "/releases/latest") return true;
  const std::string downloads =
      std::string(kScheme) + std::string(kForgeHost) + "/" + repository + "/releases/download/";
  return url.starts_with(downloads) && path.find('?') == std::string_view::npos;
}

RedirectDecision check_menu_redirect(const RedirectAttempt& attempt) {
  // The first address counts, so at most three redirects are followed in a row.
  if (attempt.visited.size() < 4 && is_menu_repo_url(attempt.target)) return {true, {}};
  return {false, "unexpected redirect"};
}

// The redirect rule lives in these settings, while download_menu_zip tests only the first address;
// a client built otherwise has to bring its own rule.
Result<std::unique_ptr<HttpClient>> menu_http_client() {
  ClientSettings settings;
  settings.user_agent = std::string(kUserAgent);
  settings.connect_timeout = std::chrono::seconds(12);
  settings.total_timeout = std::chrono::seconds(120);
  settings.https_only = true;
  settings.redirect = check_menu_redirect;
  return HttpClient::build(std::move(settings));
}

Result<std::string> download_menu_zip(HttpClient& client, const std::string& url,
                                      std::uint64_t limit) {
  if (!is_menu_repo_url(url)) return fail("refused: not Morva Menu's own repository");
  std::string body;
  auto head = client.get(url, [&](std::string_view chunk) -> Status {
    // The body never grows past the limit, so the subtraction cannot wrap. With a limit of 256 and
    // 200 bytes held, a chunk of 56 fits and one of 57 is refused.
    if (chunk.size() > limit - body.size()) return fail(std::string(kOversized));
    body.append(chunk);
    return {};
  });
  if (!head) return fail(head.error());
  // A body shorter than expected is no error here; verify_menu_download compares the exact size.
  return body;
}

// The limit bounds the zip's listed size; the release text has its own bound, kMenuReleaseLimit.
Result<MenuRelease> fetch_menu_release(HttpClient& client, std::uint64_t limit,
                                       const MenuPins& pins) {
  auto body = download_menu_zip(client, menu_release_url(), kMenuReleaseLimit);
  if (!body) return fail(body.error());
  auto release = read_release(*body);
  if (!release) return fail(release.error());
  if (release->prerelease || release->draft || !is_stable_menu_tag(release->tag_name)) {
    return fail("not a stable Morva Menu release");
  }
  const std::string name = menu_archive_name(release->tag_name);
  const Asset* archive = nullptr;
  // Goes through the whole list instead of stopping at the first match, because two assets of one
  // name would leave it open which size and digest belong to the download.
  for (const Asset& asset : release->assets) {
    if (asset.name != name) continue;
    if (archive != nullptr) return fail("the release lists the zip twice");
    archive = &asset;
  }
  if (archive == nullptr) return fail("the release has no Morva Menu zip");
  if (archive->size < 1 || archive->size > limit) {
    return fail("the Morva Menu zip has an unexpected size");
  }
  auto digest = release_digest(client, *release, *archive, pins);
  if (!digest) return fail(digest.error());
  return MenuRelease{release->tag_name, name, menu_download_url(release->tag_name, name),
                     archive->size, std::move(*digest)};
}

Status verify_menu_download(std::string_view bytes, std::uint64_t size, std::string_view sha256) {
  // The size test comes first: it is cheap and gives a cut-off download its own message.
  if (bytes.size() != size) return fail("the Morva Menu download is incomplete or too big");
  if (sha256_hex(bytes) != sha256)
    return fail("the Morva Menu download does not match its SHA-256");
  return {};
}

bool is_newer_version(std::string_view a, std::string_view b) {
  // Compares parsed numbers, since as text "v1.10.0" would sort before "v1.9.0".
  return version_numbers_greater(parse_version_numbers(a), parse_version_numbers(b));
}

}  // namespace pm
