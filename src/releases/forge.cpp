#include "releases/forge.hpp"

#include "net/clients.hpp"
#include "net/forge.hpp"
#include "util/ascii.hpp"

namespace pm {
namespace {

constexpr FieldSpec kAssetFields[] = {
    {"name", true}, {"size", true}, {"digest", false}, {"browser_download_url", true}};
constexpr FieldSpec kReleaseFields[] = {
    {"tag_name", true},      {"name", false}, {"prerelease", true}, {"draft", true},
    {"published_at", false}, {"body", false}, {"html_url", true},   {"assets", true}};

Result<std::optional<std::string>> read_optional_string(const JsonNode* node) {
  if (node == nullptr || node->kind == JsonNode::Kind::Null) return std::optional<std::string>();
  auto text = read_string(*node);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

Result<GhAsset> read_gh_asset(const JsonNode& node) {
  auto view = RecordView::open(node, "GhAsset", kAssetFields);
  if (!view) return fail(view.error());
  GhAsset asset;
  auto name = read_string(*view->field(0));
  if (!name) return fail(name.error());
  asset.name = std::move(*name);
  auto size = read_u64(*view->field(1));
  if (!size) return fail(size.error());
  asset.size = *size;
  auto digest = read_optional_string(view->field(2));
  if (!digest) return fail(digest.error());
  asset.digest = std::move(*digest);
  auto url = read_string(*view->field(3));
  if (!url) return fail(url.error());
  asset.browser_download_url = std::move(*url);
  return asset;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

Result<GhRelease> read_gh_release(const JsonNode& node) {
  auto view = RecordView::open(node, "GhRelease", kReleaseFields);
  if (!view) return fail(view.error());
  GhRelease release;
  auto tag = read_string(*view->field(0));
  if (!tag) return fail(tag.error());
  release.tag_name = std::move(*tag);
  auto name = read_optional_string(view->field(1));
  if (!name) return fail(name.error());
  release.name = std::move(*name);
  auto prerelease = read_bool(*view->field(2));
  if (!prerelease) return fail(prerelease.error());
  release.prerelease = *prerelease;
  auto draft = read_bool(*view->field(3));
  if (!draft) return fail(draft.error());
  release.draft = *draft;
  auto published = read_optional_string(view->field(4));
  if (!published) return fail(published.error());
  release.published_at = std::move(*published);
  auto body = read_optional_string(view->field(5));
  if (!body) return fail(body.error());
  release.body = std::move(*body);
  auto html = read_string(*view->field(6));
  if (!html) return fail(html.error());
  release.html_url = std::move(*html);
  auto assets = read_sequence(*view->field(7));
  if (!assets) return fail(assets.error());
  for (const JsonNode& item : **assets) {
    auto asset = read_gh_asset(item);
    if (!asset) return fail(asset.error());
    release.assets.push_back(std::move(*asset));
  }
  return release;
}

Result<std::vector<GhRelease>> read_gh_release_list(std::string_view text) {
  auto root = read_json_document(text);
  if (!root) return fail(root.error());
  auto items = read_sequence(*root);
  if (!items) return fail(items.error());
  std::vector<GhRelease> releases;
  for (const JsonNode& item : **items) {
    auto release = read_gh_release(item);
    if (!release) return fail(release.error());
    releases.push_back(std::move(*release));
  }
  return releases;
}

Result<GhRelease> read_gh_release_document(std::string_view text) {
  auto root = read_json_document(text);
  if (!root) return fail(root.error());
  return read_gh_release(*root);
}

ReleaseSource forge_release_source() {
  ReleaseSource source;
  source.releases_url = forge_api_base() + "/releases";
  source.asset_url = [](std::string_view tag, std::string_view name) {
    return repository_web_address() + "/releases/download/" + std::string(tag) + "/" +
           std::string(name);
  };
  source.https_only = true;
  return source;
}

Result<std::vector<GhRelease>> fetch_releases(const ReleaseSource& source) {
  auto client = forge_client(source.https_only);
  if (!client) return fail(client.error());
  auto body = (*client)->get_text(source.releases_url, kReleaseListLimit);
  if (!body) return fail(body.error());
  auto releases = read_gh_release_list(*body);
  if (!releases) return fail(std::string(kBodyErrorText));
  return releases;
}

std::optional<std::string> parse_asset_digest(std::string_view text) {
  if (text.size() != 71 || !text.starts_with("sha256:")) return std::nullopt;
  std::string digits(text.substr(7));
  for (char& c : digits) {
    if (!is_hex(c)) return std::nullopt;
    c = ascii_lower(c);
  }
  return digits;
}

std::optional<std::string> digest_from_sha256_txt(std::string_view bytes) {
  if (bytes.size() < 92 || bytes.size() > 94) return std::nullopt;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  }
  if (bytes.ends_with("\r\n")) {
    bytes.remove_suffix(2);
  } else if (bytes.ends_with("\n")) {
    bytes.remove_suffix(1);
  }
  if (bytes.size() < 64) return std::nullopt;
  std::string_view rest = bytes.substr(64);
  std::string two_blanks = "  " + std::string(kLauncherAssetName);
  std::string star = " *" + std::string(kLauncherAssetName);
  if (rest != two_blanks && rest != star) return std::nullopt;
  return parse_asset_digest("sha256:" + std::string(bytes.substr(0, 64)));
}

}  // namespace pm
