/*
 * Builds one HttpClient per call from fixed settings, passing on the build failure if libcurl
 * gives no handle.
 */
#include "net/clients.hpp"

namespace pm {

Result<std::unique_ptr<HttpClient>> forge_client(bool https_only) {
  ClientSettings settings;
  settings.user_agent = std::string(kUserAgent);
  settings.connect_timeout = std::chrono::seconds(12);
  settings.https_only = https_only;
  // This policy demands HTTPS on its own, so an http redirect is refused even with https_only
  // false.
  settings.redirect = forge_redirect_policy;
  settings.total_timeout = std::chrono::seconds(600);
  return HttpClient::build(std::move(settings));
}

Result<std::unique_ptr<HttpClient>> download_client() {
  ClientSettings settings;
  settings.user_agent = std::string(kUserAgent);
  settings.https_only = true;
  settings.total_timeout = std::chrono::seconds(600);
  settings.redirect = default_redirect_policy;
  return HttpClient::build(std::move(settings));
}

}  // namespace pm
