#pragma once
// The loopback port the desktop window's page is served on, kept from one start to the next.
// The page keeps what it remembers (its language, the notices already shown, the chosen
// backup folder) in the web view's storage, which belongs to one address: on a new port each
// start the page would forget all of it.
#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/self.hpp"
#include "shell/headless_host.hpp"
#include "util/result.hpp"

namespace pm {

// How long a start waits for the old launcher to give the kept port up during a self-update,
// and how often it tries the port meanwhile. A self-update starts the new launcher while the
// old one still serves; the old one ends as soon as the new one has written its process id.
inline constexpr std::chrono::milliseconds kKeptPortWait{15'000};
inline constexpr std::chrono::milliseconds kKeptPortRetry{100};

// Starts the host on the port named in the file when it is free, else on any free port,
// which the file then names for the next start. During a self-update (the old launcher's
// file lies beside `program`) a holder that is the launcher, or that the system cannot name,
// is waited for up to kKeptPortWait. When the launcher `program` itself still holds the port
// (a second window), this start serves elsewhere and the file is left as it is. No file
// (nothing known of the data folder) is any free port, remembered nowhere.
Status start_on_kept_port(
    HeadlessHost& host, const std::optional<std::filesystem::path>& file,
    const std::optional<std::filesystem::path>& program = current_executable_path());

}  // namespace pm
