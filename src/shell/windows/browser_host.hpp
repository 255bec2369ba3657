#pragma once
// The page in the person's own browser, for a system where the launcher's window cannot be
// opened.
#include "config/app_context.hpp"
#include "shell/hosts.hpp"
#include "util/result.hpp"

namespace pm::windows {

Status run_browser_host(const AppContext& context, HostOptions options);

}  // namespace pm::windows
