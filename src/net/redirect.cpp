#include "net/redirect.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "net/forge.hpp"
#include "util/percent_text.hpp"

namespace pm {
namespace {

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string path;
};

std::optional<UrlParts> split_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(handle.get(), which, &text, 0) != CURLUE_OK || text == nullptr) {
      return std::nullopt;
    }
    std::string out(text);
    curl_free(text);
    return out;
  };
  UrlParts parts;
  parts.scheme = part(CURLUPART_SCHEME).value_or("");
  auto host = part(CURLUPART_HOST);
  if (!host) return std::nullopt;
  parts.host = *host;
  // Host names are compared the way a URL parser hands them over: lower-cased.
  for (char& c : parts.host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  parts.path = part(CURLUPART_PATH).value_or("/");
  return parts;
}

// A server that decodes "%2e%2e", "%2f" or "\" itself could serve another repository's page
// under a path that starts with ours, so such paths never count as inside the repository.
bool path_stays_in_place(std::string_view path) {
  std::string decoded = percent_decoded(path);
  if (decoded.find('\\') != std::string::npos) return false;
  if (decoded.find('%') != std::string::npos && decoded != percent_decoded(decoded)) {
    return false;  // encoded twice
  }
  std::size_t start = 0;
  while (start <= decoded.size()) {
    std::size_t end = decoded.find('/', start);
    if (end == std::string::npos) end = decoded.size();
    std::string_view segment(decoded.data() + start, end - start);
    if (segment == "." || segment == "..") return false;
    start = end + 1;
  }
  // An encoded "/" would split a segment on the server's side only.
  std::size_t raw_slashes = 0;
  std::size_t decoded_slashes = 0;
  for (char c : path) raw_slashes += c == '/';
  for (char c : decoded) decoded_slashes += c == '/';
  return raw_slashes == decoded_slashes;
}

RedirectDecision refuse(std::string_view cause) { return {false, std::string(cause)}; }

}  // namespace

RedirectDecision forge_redirect_policy(const RedirectAttempt& attempt) {
  auto parts = split_url(attempt.target);
  if (!parts || parts->host != kForgeHost) return refuse(kOutsideProjectWeb);
  std::string prefix = "/" + std::string(kForgeRepository) + "/";
  if (!parts->path.starts_with(prefix) || !path_stays_in_place(parts->path)) {
    return refuse(kOutsideProjectWeb);
  }
  if (parts->scheme != "https") return refuse(kOutsideProjectWeb);
  if (attempt.visited.size() > 3) return refuse(kOutsideProjectWeb);
  return {true, {}};
}

RedirectDecision default_redirect_policy(const RedirectAttempt& attempt) {
  if (attempt.visited.size() > 10) return refuse("too many redirects");
  return {true, {}};
}

}  // namespace pm
