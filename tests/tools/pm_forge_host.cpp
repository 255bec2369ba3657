// The headless host over the product's dispatcher, with a loopback forge in the same process
// for the browser tests that install a version. The forge publishes an engine catalog holding
// one small engine (tag v2.6.0, three parts) whose parts are sent slowly enough that the
// page's progress bar is seen moving, the update notes in both languages, and a portable
// PowerShell 7 (with the pins that describe it) that the install puts in place. The engine's
// preparation script is a scenario of the fake pwsh (tests/tools/fake_scenario.hpp): it
// reports one step of two, then waits for a file "go" in its own folder. Only the
// connection target and the trusted authority change; every address stays the product's own.
// Installed versions count as having every runtime file, so an install ends without a repair.
// PM_FORGE_ENGINE_BYTES makes the engine's data file that large and sends its parts as fast as
// the connection takes them (the page's frame measure during a large install).
// PM_FORGE_HOLD_FILE names a file: the engine's last part is sent only once it exists, so a
// test sees the install under way for as long as it needs, however slow the machine.
// PM_FORGE_GATE_FILE names a file: the last part stops after its first 64 KiB until it exists,
// so the install is seen sending progress and then under way again.
// One command of its own beside the product's:
//   test_forge_requests   answers the paths the forge was asked for, in order
// Usage: pm_forge_host [PORT]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands/dispatcher.hpp"
#include "platform/services.hpp"
#include "runtime/pins.hpp"
#include "runtime/providers.hpp"
#include "support/runtime_fixtures.hpp"
#include "support/test_forge.hpp"
#include "support/test_host_main.hpp"
#include "support/zip_builder.hpp"
#include "util/sha256.hpp"

namespace {

using pm::Json;
using pm::test::Reply;
using pm::test::TestForge;
using pm::test::ZipEntry;

constexpr std::string_view kTag = "v2.6.0";
constexpr int kParts = 3;
// Each 64 KiB the forge writes waits this long: about a second for the whole archive.
constexpr auto kChunkDelay = std::chrono::milliseconds(50);
// A gate that a failed test never opens lets the part go on after this.
constexpr auto kGatePatience = std::chrono::seconds(120);

// The size of the engine's data file and the wait of each 64 KiB piece sent.
struct EngineSize {
  std::size_t data_bytes = 1200 * 1024;
  std::chrono::milliseconds chunk_delay = kChunkDelay;
};

EngineSize engine_size() {
  EngineSize size;
  if (const char* bytes = std::getenv("PM_FORGE_ENGINE_BYTES")) {
    size.data_bytes = static_cast<std::size_t>(std::strtoull(bytes, nullptr, 10));
    size.chunk_delay = std::chrono::milliseconds(0);
  }
  return size;
}

std::string engine_archive(std::size_t data_bytes) {
  const std::string exe = "port executable " + std::string(kTag);
  return pm::test::zip_bytes(
      {ZipEntry::file("pellmar-amd.exe", exe),
       ZipEntry::file("build-info.json", R"({"sha256": ")" + pm::sha256_hex(exe) + R"("})"),
       ZipEntry::file("scripts/PLAY_AMD.ps1",
                      "# start script of a test version\n# MORVA_DATA_DIR\n"),
       ZipEntry::file("scripts/PREPARE_AMD.ps1",
                      "@log run.log\n@progress PROGRESS 1/2\n@wait-file go\n@progress PROGRESS "
                      "2/2\n@exit 0\n"),
       ZipEntry::file("data/engine.pak", pm::test::incompressible(data_bytes), true)});
}

// Waits, for at most kGatePatience, until `file` exists.
void wait_for_file(const std::filesystem::path& file) {
  const auto until = std::chrono::steady_clock::now() + kGatePatience;
  while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The last part, paced, with its bytes past the first 64 KiB held behind the gate file.
Reply gated_reply(std::string piece, std::chrono::milliseconds chunk_delay,
                  std::filesystem::path gate) {
  Reply reply = pm::test::paced_reply(std::move(piece), chunk_delay);
  reply.generate = [send = std::move(reply.generate), gate = std::move(gate)](
                       std::uint64_t offset, char* out, std::size_t n) {
    if (offset >= 64 * 1024) wait_for_file(gate);
    send(offset, out, n);
  };
  return reply;
}

void publish(TestForge& forge, bool hold_last_part, const char* gate_file) {
  const std::string tag(kTag);
  const EngineSize size = engine_size();
  const std::string archive = engine_archive(size.data_bytes);
  const std::string zip = "pellmar-morva-" + tag + "-windows-x64.zip";
  Json parts = Json::array();
  const std::size_t step = (archive.size() + kParts - 1) / kParts;
  for (int i = 0; i < kParts; ++i) {
    const std::string piece = archive.substr(i * step, step);
    char number[8];
    std::snprintf(number, sizeof number, ".%03d", i + 1);
    parts.push_back(
        {{"name", zip + number}, {"size", piece.size()}, {"sha256", pm::sha256_hex(piece)}});
    const bool last = i == kParts - 1;
    Reply reply = last && gate_file ? gated_reply(piece, size.chunk_delay, gate_file)
                                    : pm::test::paced_reply(piece, size.chunk_delay);
    reply.held = hold_last_part && last;
    forge.serve(TestForge::repo_path() + "/releases/download/" + tag + "/" + zip + number,
                std::move(reply));
  }
  const Json entry = {
      {"tag", tag},
      {"name", "PEllmar Morva V2.6.0"},
      {"published", "2027-01-20"},
      {"channel", "stable"},
      {"zip_name", zip},
      {"zip_sha256", pm::sha256_hex(archive)},
      {"zip_size", archive.size()},
      {"parts", parts},
      {"notes", {{"es", "Motor de prueba V2.6.0."}, {"en", "Test engine V2.6.0."}}}};
  const std::string catalog = Json({{"schema", 1}, {"engines", Json::array({entry})}}).dump();
  const Json assets = Json::array({TestForge::asset_json(
      "engine-catalog", "catalog.json", catalog.size(), "sha256:" + pm::sha256_hex(catalog))});
  forge.serve(
      TestForge::api_path() + "/releases/tags/engine-catalog",
      Reply::ok(TestForge::release_json("engine-catalog", assets).dump(), "application/json"));
  forge.put_asset("engine-catalog", "catalog.json", catalog);

  forge.put_raw("docs/updates/0110.es.md",
                "## Novedades de la V2.6.0\n\nMotor nuevo.\nMenos tirones.\n");
  forge.put_raw("docs/updates/0110.en.md",
                "## What is new in V2.6.0\n\nA new engine.\nFewer stutters.\n");
}

}  // namespace

int main(int argc, char** argv) {
  TestForge forge;
  const char* hold_file = std::getenv("PM_FORGE_HOLD_FILE");
  publish(forge, hold_file != nullptr, std::getenv("PM_FORGE_GATE_FILE"));
  std::jthread let_go;
  if (hold_file) {
    let_go = std::jthread([&forge, file = std::filesystem::path(hold_file)](std::stop_token stop) {
      while (!stop.stop_requested() && !std::filesystem::exists(file))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      forge.release_held();
    });
  }
  const auto pwsh = pm::test::PwshFixture::make();
  pm::ScopedRuntimePins pins(pwsh.pins);
  pwsh.publish(forge);
  pm::test::ForgeServices net(pm::services(), forge.overrides());
  // The installed versions count as having their runtime files: the forge serves none of the
  // runtime's own downloads, and the repair has tests of its own.
  pm::set_runtime_repair_test(
      [](std::string_view, const std::filesystem::path&, std::string_view) { return false; });
  return pm::test::run_test_host(argc, argv, "pm_forge_host", [&forge](pm::CommandCall call) {
    if (call.name == "test_forge_requests") {
      call.responder->resolve(Json(forge.requests()).dump());
      return true;
    }
    return pm::dispatch_command(std::move(call));
  });
}
