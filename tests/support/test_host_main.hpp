#pragma once
// The body of the test host programs: reads an optional port from the command line and runs
// the product's headless host over the given handler until its window closes. Header-only so
// that tools linking only the product library can use it.
#include <charconv>
#include <cstdint>
#include <iostream>
#include <string_view>

#include "commands/state_facts_source.hpp"
#include "config/app_context.hpp"
#include "launch/launch_facts_source.hpp"
#include "mods/menus_apply.hpp"
#include "runtime/install_step.hpp"
#include "shell/hosts.hpp"

namespace pm::test {

inline int run_test_host(int argc, char** argv, std::string_view program, CommandHandler handler) {
  std::uint16_t port = 0;
  if (argc > 1) {
    std::string_view p = argv[1];
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), port);
    if (ec != std::errc() || end != p.data() + p.size()) {
      std::cerr << "usage: " << program << " [PORT]\n";
      return 2;
    }
  }
  install_state_facts();
  install_runtime_install_step();
  install_launch_facts();
  install_chosen_menu_applier();
  const AppContext context = build_app_context();
  HostOptions options;
  options.handler = std::move(handler);
  options.on_close_request = [] { return true; };
  if (auto ran = run_headless_host(context, std::move(options), port, std::cout); !ran) {
    std::cerr << ran.error() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace pm::test
