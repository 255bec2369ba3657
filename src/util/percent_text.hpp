#pragma once
// Percent-escapes of URL paths and query strings.
#include <string>
#include <string_view>

namespace pm {

// Every %XX (two hex digits) as its byte; a '%' that starts no such escape stays as it is.
// With `plus_is_space` (query strings), '+' is a space.
std::string percent_decoded(std::string_view text, bool plus_is_space = false);

}  // namespace pm
