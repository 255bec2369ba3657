#pragma once
// Keeps the window open while a preparation process runs: the close is refused, the
// preparation is asked to stop, and a waiter destroys the window once it has stopped.
#include <memory>

#include "shell/shell.hpp"

namespace pm {

// The close-request handler the hosts call; true lets the close go ahead. The waiter keeps
// `window`, so it must be a handle that stays safe after the host has ended
// (Shell::window_handle).
bool on_close_request(std::shared_ptr<MainWindow> window);

// The waiter: up to 150 looks 100 ms apart; destroys the window as soon as no preparation
// runs. Runs on its own thread.
void close_when_preparation_ends(MainWindow& window);

}  // namespace pm
