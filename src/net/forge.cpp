/*
 * Joins the build-time host and the repository path into HTTPS addresses without a trailing slash.
 */
#include "net/forge.hpp"

namespace pm {

std::string forge_api_base() {
  return "https://" + std::string(kForgeHost) + "/api/v1/repos/" + std::string(kForgeRepository);
}

std::string repository_web_address() {
  return "https://" + std::string(kForgeHost) + "/" + std::string(kForgeRepository);
}

}  // namespace pm
