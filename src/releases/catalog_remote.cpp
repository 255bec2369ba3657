// The published engine catalog: fetched from the forge's "engine-catalog" release, checked
// by size and digest before it is read, and kept for the life of the process beside the
// built-in one.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <shared_mutex>

#include "net/clients.hpp"
#include "net/forge.hpp"
#include "platform/services.hpp"
#include "releases/catalog.hpp"
#include "releases/forge.hpp"
#include "releases/version_rules.hpp"
#include "util/ascii.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

// Gets the published engine list over the network and merges it with the built-in one for callers.
// A refresh reads the catalog release's record, picks its assets by exact name and address, finds
// the expected digest, and parses the catalog only after its length and SHA-256 agree. A
// successful fetch replaces the stored list; a failed one leaves it as it was and prints the cause
// to stderr. Readers get copies, so no caller holds a lock or a reference into the shared state.
constexpr std::uint64_t kDigestFileMin = 64;
constexpr std::uint64_t kDigestFileMax = 128;
constexpr auto kReuseWindow = std::chrono::seconds(120);

// Each lock guards the field declared after it. They are taken one after the other and never
// nested, so there is no lock order to keep.
struct RemoteState {
  std::shared_mutex engines_lock;
  std::vector<Engine> engines;
  std::mutex stamp_lock;
  std::optional<std::chrono::steady_clock::time_point> last_fetch;
};

// Built on first use, which C++ makes thread-safe, and then shared by every function here.
RemoteState& remote() {
  static RemoteState state;
  return state;
}

std::chrono::steady_clock::time_point now() { return services().clock->steady_now(); }

std::string expected_asset_url(std::string_view name) {
  return repository_web_address() + "/releases/download/" + std::string(kCatalogReleaseTag) + "/" +
         std::string(name);
}

// The pointer answered points into `assets`, so the release must outlive it. A missing name, a
// name listed twice, or a download address other than the one built from the tag and name is an
// error, so nothing is requested from an address the record merely claims.
Result<const GhAsset*> find_catalog_asset(const std::vector<GhAsset>& assets,
                                          std::string_view name) {
  auto first =
      std::find_if(assets.begin(), assets.end(), [&](const GhAsset& a) { return a.name == name; });
  if (first == assets.end()) return fail("the catalog release has no " + std::string(name));
  auto again = std::find_if(std::next(first), assets.end(),
                            [&](const GhAsset& a) { return a.name == name; });
  if (again != assets.end()) return fail("unexpected " + std::string(name));
  if (first->browser_download_url != expected_asset_url(name)) {
    return fail("unexpected " + std::string(name));
  }
  return &*first;
}

Result<std::string> download_catalog_asset(HttpClient& client, const GhAsset& asset) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(asset.size));
  auto head = client.get(asset.browser_download_url, [&](std::string_view chunk) -> Status {
    // `bytes` never grows past `asset.size`, so the unsigned subtraction cannot wrap. With a size
    // of 100 and 90 bytes held, a chunk of 11 is refused before it is appended. A body that ends
    // short passes here and is left to the caller's checks.
    if (chunk.size() > asset.size - bytes.size()) return fail("oversized " + asset.name);
    bytes.append(chunk);
    return {};
  });
  if (!head) return fail(head.error());
  return bytes;
}

Result<std::vector<Engine>> fetch_published_engines() {
  auto client = forge_client(true);
  if (!client) return fail(client.error());
  std::string url = forge_api_base() + "/releases/tags/" + std::string(kCatalogReleaseTag);
  auto body = (*client)->get_text(url, kReleaseListLimit);
  if (!body) return fail(body.error());
  auto release = read_gh_release_document(*body);
  // The reader's own message is dropped for the general body failure text.
  if (!release) return fail(std::string(kBodyErrorText));
  if (release->tag_name != kCatalogReleaseTag || release->draft) {
    return fail("not the catalog release");
  }
  auto catalog_asset = find_catalog_asset(release->assets, kCatalogAsset);
  if (!catalog_asset) return fail(catalog_asset.error());
  const GhAsset& asset = **catalog_asset;
  // Tested before the download, because download_catalog_asset reserves the declared size up
  // front.
  if (asset.size == 0 || asset.size > kCatalogByteLimit) {
    return fail("the catalog has an unexpected size");
  }
  std::string expected;
  // The digest in the release record is preferred. Only an absent or empty one leads to the
  // separate digest file; a malformed one ends the fetch instead of falling back.
  if (asset.digest && !asset.digest->empty()) {
    auto digest = parse_asset_digest(*asset.digest);
    if (!digest) return fail("an invalid digest was given for the catalog");
    expected = *digest;
  } else {
    auto digest_asset = find_catalog_asset(release->assets, kCatalogDigestAsset);
    if (!digest_asset) return fail(digest_asset.error());
    if ((*digest_asset)->size < kDigestFileMin || (*digest_asset)->size > kDigestFileMax) {
      return fail("the catalog's SHA-256 file has an unexpected size");
    }
    auto digest_text = download_catalog_asset(**client, **digest_asset);
    if (!digest_text) return fail(digest_text.error());
    auto digest = parse_catalog_sha256_file(*digest_text);
    if (!digest) return fail(digest.error());
    expected = *digest;
  }
  auto bytes = download_catalog_asset(**client, asset);
  if (!bytes) return fail(bytes.error());
  auto catalog = check_catalog_bytes(*bytes, expected, asset.size);
  if (!catalog) return fail(catalog.error());
  return std::move(catalog->engines);
}

}  // namespace

// Accepts 64 hex digits, alone or followed by the file name in either sha256sum form, with at most
// one line ending. The longest accepted text is 64 + 14 + 2 = 80 bytes. A second line or a
// trailing blank is left in `rest` and refused.
Result<std::string> parse_catalog_sha256_file(std::string_view bytes) {
  const std::string invalid = "invalid catalog SHA-256 file";
  if (bytes.size() > kDigestFileMax) return fail(invalid);
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return fail(invalid);
  }
  if (bytes.ends_with("\r\n")) {
    bytes.remove_suffix(2);
  } else if (bytes.ends_with("\n")) {
    bytes.remove_suffix(1);
  }
  if (bytes.size() < 64) return fail(invalid);
  std::string digits(bytes.substr(0, 64));
  for (char& c : digits) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return fail(invalid);
    c = ascii_lower(c);
  }
  std::string_view rest = bytes.substr(64);
  if (rest.empty() || rest == "  catalog.json" || rest == " *catalog.json") return digits;
  return fail(invalid);
}

Result<Catalog> check_catalog_bytes(std::string_view bytes, std::string_view expected_digest,
                                    std::uint64_t declared_size) {
  if (bytes.size() != declared_size) return fail("the catalog has an unexpected size");
  // An exact text comparison, which is why both ways of obtaining the digest lower its letters
  // first.
  if (sha256_hex(bytes) != expected_digest) return fail("the catalog does not match its SHA-256");
  return parse_catalog(bytes);
}

void fetch_remote_catalog() {
  // The network work is done before any lock is taken, so readers of the list are not held up by a
  // slow server.
  auto engines = fetch_published_engines();
  RemoteState& state = remote();
  if (engines) {
    std::unique_lock lock(state.engines_lock);
    state.engines = std::move(*engines);
  } else {
    std::string line =
        "engine catalog: " + engines.error() + "; using the one inside the launcher\n";
    std::fputs(line.c_str(), stderr);
  }
  std::lock_guard lock(state.stamp_lock);
  // Stamped after a failure too, so an unreachable forge is not asked again by
  // refresh_remote_catalog for 120 seconds.
  state.last_fetch = now();
}

void refresh_remote_catalog() {
  RemoteState& state = remote();
  std::optional<std::chrono::steady_clock::time_point> stamp;
  {
    std::lock_guard lock(state.stamp_lock);
    stamp = state.last_fetch;
  }
  // A clock reading before the stamp counts as inside the window.
  if (stamp && now() - *stamp < kReuseWindow) return;
  fetch_remote_catalog();
}

// Built-in entries go in first, so a published engine with the same tag is dropped and cannot
// replace one. Comparing against the growing result also drops a tag repeated within the published
// list.
std::vector<Engine> catalog_engines() {
  std::vector<Engine> published;
  {
    RemoteState& state = remote();
    std::shared_lock lock(state.engines_lock);
    for (const Engine& e : state.engines) published.push_back(clone_engine_entry(e));
  }
  std::vector<Engine> result;
  for (const Engine& e : builtin_engines()) result.push_back(clone_engine_entry(e));
  for (Engine& e : published) {
    bool known =
        std::any_of(result.begin(), result.end(), [&](const Engine& r) { return r.tag == e.tag; });
    if (!known) result.push_back(std::move(e));
  }
  // Newest tag first; entries that tag_newer ranks equal keep their order, built-in before
  // published.
  std::stable_sort(result.begin(), result.end(),
                   [](const Engine& a, const Engine& b) { return tag_newer(a.tag, b.tag); });
  return result;
}

std::optional<Engine> catalog_engine_for_tag(std::string_view tag) {
  for (Engine& e : catalog_engines()) {
    // The entry is moved out of this call's own copy of the list, so the shared state is
    // untouched.
    if (e.tag == tag) return std::move(e);
  }
  return std::nullopt;
}

void reset_remote_catalog_for_tests() {
  RemoteState& state = remote();
  {
    std::unique_lock lock(state.engines_lock);
    state.engines.clear();
  }
  std::lock_guard lock(state.stamp_lock);
  // Without a stamp, the next refresh fetches at once instead of waiting out the reuse window.
  state.last_fetch.reset();
}

}  // namespace pm
