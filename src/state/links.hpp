#pragma once
// The fixed addresses the page may open, by key; the snapshot shows two of them.
#include <optional>
#include <string>
#include <string_view>

namespace pm {

// The address behind a link key; nothing for a key outside the table.
std::optional<std::string> link_address(std::string_view which);

}  // namespace pm
