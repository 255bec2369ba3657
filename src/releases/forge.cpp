/*
 * Turns the forge's JSON answers into release records and reads SHA-256 digests out of published
 * text. Field tables pair each JSON key with a member and its reader; the asset table serves the
 * release table's list, and the release reader serves both the list and the single-document form.
 * Fetching picks its address and HTTPS rule from a ReleaseSource, then passes the body through the
 * list reader.
 */
#include "releases/forge.hpp"

#include "net/clients.hpp"
#include "net/forge.hpp"
#include "util/ascii.hpp"
#include "util/record_fields.hpp"

namespace pm {
namespace {

// A JSON null becomes an empty optional, while a value read_string refuses is still an error and
// not treated as absent.
Result<std::optional<std::string>> read_optional_string(const JsonNode& node) {
  if (node.kind == JsonNode::Kind::Null) return std::optional<std::string>();
  auto text = read_string(node);
  if (!text) return fail(text.error());
  return std::optional<std::string>(std::move(*text));
}

constexpr RecordField<GhAsset> kAssetFields[] = {
    read_field<&GhAsset::name, read_string>("name", true),
    read_field<&GhAsset::size, read_u64>("size", true),
    read_field<&GhAsset::digest, read_optional_string>("digest", false),
    read_field<&GhAsset::browser_download_url, read_string>("browser_download_url", true),
};

Result<GhAsset> read_gh_asset(const JsonNode& node) {
  return read_record_at<GhAsset>(node, "GhAsset", kAssetFields);
}

constexpr RecordField<GhRelease> kReleaseFields[] = {
    read_field<&GhRelease::tag_name, read_string>("tag_name", true),
    read_field<&GhRelease::name, read_optional_string>("name", false),
    read_field<&GhRelease::prerelease, read_bool>("prerelease", true),
    read_field<&GhRelease::draft, read_bool>("draft", true),
    read_field<&GhRelease::published_at, read_optional_string>("published_at", false),
    read_field<&GhRelease::body, read_optional_string>("body", false),
    read_field<&GhRelease::html_url, read_string>("html_url", true),
    read_field<&GhRelease::assets, read_list<GhAsset, read_gh_asset>>("assets", true),
};

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

Result<GhRelease> read_gh_release(const JsonNode& node) {
  return read_record_at<GhRelease>(node, "GhRelease", kReleaseFields);
}

Result<std::vector<GhRelease>> read_gh_release_list(std::string_view text) {
  auto root = read_json_document(text);
  if (!root) return fail(root.error());
  return read_list<GhRelease, read_gh_release>(*root);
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

// Client and transfer errors are passed on with their own text, but whatever the JSON reader
// objects to is replaced by the general body failure text. The body is read under
// kReleaseListLimit.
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
  // 71 is the 7 characters of the prefix plus 64 digits, so `digits` below has exactly 64
  // characters. The prefix must be in lower case; the digits may be in either case.
  if (text.size() != 71 || !text.starts_with("sha256:")) return std::nullopt;
  std::string digits(text.substr(7));
  for (char& c : digits) {
    if (!is_hex(c)) return std::nullopt;
    c = ascii_lower(c);
  }
  return digits;
}

std::optional<std::string> digest_from_sha256_txt(std::string_view bytes) {
  // 64 digits, a two-character separator and the 26-character launcher name make 92 bytes; a line
  // ending adds one or two, hence 94.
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
  // The name must match exactly, so a digest published for another file is not taken for the
  // launcher's.
  if (rest != two_blanks && rest != star) return std::nullopt;
  // Adding the prefix lets parse_asset_digest do the hex check and the lowering, so both digest
  // forms follow one rule.
  return parse_asset_digest("sha256:" + std::string(bytes.substr(0, 64)));
}

}  // namespace pm
