#pragma once
// The loopback port the desktop window's page is served on, kept from one start to the next.
// The page keeps what it remembers (its language, the notices already shown, the chosen
// backup folder) in the web view's storage, which belongs to one address: on a new port each
// start the page would forget all of it.
#include <filesystem>
#include <optional>

#include "shell/headless_host.hpp"
#include "util/result.hpp"

namespace pm {

// Starts the host on the port named in the file when it is free, else on any free port,
// which the file then names for the next start. No file (nothing known of the data folder)
// is any free port, remembered nowhere.
Status start_on_kept_port(HeadlessHost& host, const std::optional<std::filesystem::path>& file);

}  // namespace pm
