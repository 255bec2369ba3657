#pragma once
// The menu add-on's own repository on the maker's forge: its client, whose every request and
// redirect must stay inside that repository's release API and downloads, the reading of the
// latest release with its pinned and published digests, the capped downloads, and the version
// comparison.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "util/result.hpp"

namespace pm {

inline constexpr std::string_view kMenuRepository = "pellmar-morva/morva-menu";

// The digests of the menu release that the engine versions ship: its plugin, its hook library
// and its archive, with the release's tag. A release under the pinned tag must carry exactly
// the pinned archive.
struct MenuPins {
  std::string_view tag;
  std::string_view archive_sha256;
  std::string_view plugin_sha256;
  std::string_view hook_sha256;
};
extern const MenuPins kMenuPins;

inline constexpr std::uint64_t kMenuZipLimit = 64ull << 20;
inline constexpr std::uint64_t kMenuReleaseLimit = 1ull << 20;

// "https://HOST/api/v1/repos/pellmar-morva/morva-menu/releases/latest"
std::string menu_release_url();
// "https://HOST/pellmar-morva/morva-menu/releases/download/TAG/NAME"
std::string menu_download_url(std::string_view tag, std::string_view name);
// "MorvaMenu-" + the tag without its "v" + "-pellmar.zip"
std::string menu_archive_name(std::string_view tag);

bool is_menu_repo_url(std::string_view url);
RedirectDecision check_menu_redirect(const RedirectAttempt& attempt);
Result<std::unique_ptr<HttpClient>> menu_http_client();

struct MenuRelease {
  std::string tag;
  std::string asset;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
};

Result<std::string> download_menu_zip(HttpClient& client, const std::string& url,
                                      std::uint64_t limit);
Result<MenuRelease> fetch_menu_release(HttpClient& client, std::uint64_t limit,
                                       const MenuPins& pins = kMenuPins);
Status verify_menu_download(std::string_view bytes, std::uint64_t size, std::string_view sha256);

// a newer than b by parse_version_numbers.
bool is_newer_version(std::string_view a, std::string_view b);

}  // namespace pm
