#include "net/redirect.hpp"

#include "net/forge.hpp"
#include "util/ascii.hpp"
#include "net/url.hpp"
#include "util/percent_text.hpp"

namespace pm {
namespace {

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
