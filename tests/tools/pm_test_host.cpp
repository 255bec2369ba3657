// The headless host as the browser tests drive it: the product's own host and dispatcher,
// with a few test-only commands offered first.
//   test_emit {name, payload}  sends the event through the calling shell, answers null
//   test_slow {ms}             answers "slow" from a task after ms milliseconds
//   test_echo ARGS             answers the arguments it got
// Usage: pm_test_host [PORT]
#include <chrono>
#include <string_view>
#include <thread>

#include "commands/dispatcher.hpp"
#include "runtime/providers.hpp"
#include "support/test_host_main.hpp"
#include "tasks/task_runner.hpp"

namespace {

bool test_command(pm::CommandCall& call) {
  const pm::Json* args = std::get_if<pm::Json>(&call.args);
  if (call.name == "test_emit") {
    if (!args || !args->is_object() || !args->contains("name") || !(*args)["name"].is_string()) {
      call.responder->reject("test_emit needs {name, payload}");
      return true;
    }
    call.shell->emit((*args)["name"].get<std::string>(), args->value("payload", pm::Json()));
    call.responder->resolve("null");
    return true;
  }
  if (call.name == "test_slow") {
    int ms = 1000;
    if (args && args->is_object() && args->contains("ms") && (*args)["ms"].is_number_integer())
      ms = (*args)["ms"].get<int>();
    pm::spawn_task([responder = call.responder, ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      responder->resolve("\"slow\"");
    });
    return true;
  }
  if (call.name == "test_echo") {
    if (args)
      call.responder->resolve(args->dump(-1, ' ', false, pm::Json::error_handler_t::replace));
    else
      call.responder->resolve(pm::Json{{"raw", std::get<pm::RawPayload>(call.args).bytes}}.dump(
          -1, ' ', false, pm::Json::error_handler_t::replace));
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // The browser tests' PC has every runtime file of a version in place, as in the unit tests'
  // fakes: the host serves none of the runtime's downloads, and the repair has tests of its own.
  pm::set_runtime_repair_test(
      [](std::string_view, const std::filesystem::path&, std::string_view) { return false; });
  return pm::test::run_test_host(argc, argv, "pm_test_host", [](pm::CommandCall call) {
    if (test_command(call)) return true;
    return pm::dispatch_command(std::move(call));
  });
}
