#pragma once
// The two clients of the engine and launcher downloads. Each operation builds its own when it
// starts and drops it when it ends.
#include <memory>
#include <string_view>

#include "net/http_client.hpp"

namespace pm {

inline constexpr std::string_view kUserAgent = "PEllmarMorvaLauncher/0.1";

// Talks to the forge only: 12 s to connect, redirects kept inside the repository's pages.
Result<std::unique_ptr<HttpClient>> forge_client(bool https_only);

// Any HTTPS host, up to ten redirects.
Result<std::unique_ptr<HttpClient>> download_client();

}  // namespace pm
