#pragma once
// Base64 in the standard alphabet with padding (RFC 4648, section 4).
#include <string>
#include <string_view>

namespace pm {

std::string base64_encode(std::string_view bytes);

}  // namespace pm
