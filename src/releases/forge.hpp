#pragma once
// The forge's release API: the records it answers, the release-list fetch, and the two
// readers of published SHA-256 digests.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http_client.hpp"
#include "util/result.hpp"
#include "util/strict_json.hpp"

namespace pm {

struct GhAsset {
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::string> digest;
  std::string browser_download_url;
};

struct GhRelease {
  std::string tag_name;
  std::optional<std::string> name;
  bool prerelease = false;
  bool draft = false;
  std::optional<std::string> published_at;
  std::optional<std::string> body;
  std::string html_url;
  std::vector<GhAsset> assets;
};

struct ReleaseSource {
  std::string releases_url;
  std::function<std::string(std::string_view tag, std::string_view name)> asset_url;
  bool https_only = true;
};

// The source every launcher-release reader uses: the project's releases on the forge.
ReleaseSource forge_release_source();

// The reading rules of the records; the error is the reader's message (a cause only: the
// fetches answer the body failure text).
Result<GhRelease> read_gh_release(const JsonNode& node);
Result<std::vector<GhRelease>> read_gh_release_list(std::string_view text);
Result<GhRelease> read_gh_release_document(std::string_view text);

// The largest release list read. The forge's answer has no limit of its own; without this a
// misbehaving server could make the launcher hold any amount of memory.
inline constexpr std::uint64_t kReleaseListLimit = 16ull << 20;

Result<std::vector<GhRelease>> fetch_releases(const ReleaseSource& source);

// "sha256:" and 64 hex digits -> the digits in lower case.
std::optional<std::string> parse_asset_digest(std::string_view text);
// The one line of a launcher release's SHA256.txt -> its digest in lower case.
std::optional<std::string> digest_from_sha256_txt(std::string_view bytes);

inline constexpr std::string_view kLauncherAssetName = "PEllmar-Morva-Launcher.exe";

}  // namespace pm
