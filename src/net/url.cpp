/*
 * Splits an address with libcurl's URL parser, so redirect decisions judge the host and path as
 * the client's own library reads them.
 */
#include "net/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace pm {

std::optional<UrlParts> split_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  // With no flags set, a text without a scheme, such as example.org/a, is refused rather than
  // guessed at.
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
  // Left percent-encoded and without the query: comparing raw with decoded slashes needs the
  // escapes intact.
  parts.path = part(CURLUPART_PATH).value_or("/");
  return parts;
}

}  // namespace pm
