#pragma once
// The addresses of the maker's forge. The host is fixed when the program is built.
#include <string>
#include <string_view>

#ifndef PM_FORGE_HOST
#error "PM_FORGE_HOST must name the forge host"
#endif

namespace pm {

inline constexpr std::string_view kForgeHost = PM_FORGE_HOST;
inline constexpr std::string_view kForgeRepository = "pellmar-morva/pellmar-morva";

// "https://HOST/api/v1/repos/OWNER/REPO"
std::string forge_api_base();
// "https://HOST/OWNER/REPO"
std::string repository_web_address();

}  // namespace pm
