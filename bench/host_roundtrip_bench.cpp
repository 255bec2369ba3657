// One page call through the headless host against serving one page file by the same host,
// both over loopback HTTP on one kept-alive connection.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <memory>

#include "commands/dispatcher.hpp"
#include "config/app_context.hpp"
#include "shell/headless_host.hpp"

namespace {

struct Served {
  pm::AppContext context = pm::build_app_context();
  std::unique_ptr<pm::HeadlessHost> host;
  httplib::Headers auth;

  Served() {
    pm::HostOptions options;
    options.handler = [](pm::CommandCall call) { return pm::dispatch_command(std::move(call)); };
    options.on_close_request = [] { return false; };
    host = std::make_unique<pm::HeadlessHost>(context, std::move(options));
    if (!host->start(0)) std::abort();
    auth = {{"X-Launcher-Token", host->token()}};
  }
};

Served& served() {
  static Served s;
  return s;
}

std::unique_ptr<httplib::Client> client() {
  auto c = std::make_unique<httplib::Client>("127.0.0.1", served().host->port());
  c->set_keep_alive(true);
  c->set_tcp_nodelay(true);
  return c;
}

// The real dispatcher answers `play` without a tag at once with its argument error: the
// whole road of a call (HTTP, the window's call loop, a task, the answer) and no body.
bool command_once(httplib::Client& c) {
  auto res = c.Post("/ipc/play", served().auth, "{}", "application/json");
  return res && res->status == 200 && res->body.size() > 20;
}

bool asset_once(httplib::Client& c) {
  auto res = c.Get("/logo-mark.png");
  return res && res->status == 200 && !res->body.empty();
}

void BM_HostCommandRoundTrip(benchmark::State& state) {
  auto c = client();
  for (auto _ : state)
    if (!command_once(*c)) state.SkipWithError("call failed");
}
BENCHMARK(BM_HostCommandRoundTrip)->UseRealTime();

void BM_HostStaticAsset(benchmark::State& state) {
  auto c = client();
  for (auto _ : state)
    if (!asset_once(*c)) state.SkipWithError("asset failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 5306);
}
BENCHMARK(BM_HostStaticAsset)->UseRealTime();

// Both in one loop, so the ratio comes from the same run and the same machine load.
void BM_HostCommandVsAsset(benchmark::State& state) {
  auto c = client();
  using clock = std::chrono::steady_clock;
  clock::duration command{}, asset{};
  for (auto _ : state) {
    auto t0 = clock::now();
    if (!command_once(*c)) state.SkipWithError("call failed");
    auto t1 = clock::now();
    if (!asset_once(*c)) state.SkipWithError("asset failed");
    auto t2 = clock::now();
    command += t1 - t0;
    asset += t2 - t1;
  }
  const double n = static_cast<double>(state.iterations());
  const double command_us = std::chrono::duration<double, std::micro>(command).count() / n;
  const double asset_us = std::chrono::duration<double, std::micro>(asset).count() / n;
  state.counters["command_us"] = command_us;
  state.counters["asset_us"] = asset_us;
  state.counters["command_per_asset"] = asset_us > 0 ? command_us / asset_us : 0;
}
BENCHMARK(BM_HostCommandVsAsset)->UseRealTime();

}  // namespace
