#pragma once
// An address taken apart the way the HTTPS client reads it.
#include <optional>
#include <string>

namespace pm {

struct UrlParts {
  std::string scheme;
  std::string host;  // lower-cased
  std::string path;
};

// Nothing for a text that is no absolute address with a host.
std::optional<UrlParts> split_url(const std::string& url);

}  // namespace pm
