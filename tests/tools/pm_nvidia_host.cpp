// The headless host over the product's dispatcher for the browser tests of the NVIDIA panel:
// this PC has an NVIDIA GeForce RTX 3080 (10 GiB) beside an AMD card with less memory, a loopback
// forge in the same process publishes the NVIDIA pack (sent slowly enough that the page's
// progress bar is seen moving) with the pins that describe it, and the elevated start answers
// from PM_TEST_ELEVATION: a comma-separated list used in order (a number is the tool's exit
// code, any other word the start's failure text); once used up every start answers 0. Each
// elevated start is written to standard error as one JSON line {program, arguments}.
// Usage: pm_nvidia_host [PORT]
#include <chrono>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>

#include "commands/dispatcher.hpp"
#include "platform/services.hpp"
#include "runtime/pins.hpp"
#include "support/nvidia_fixtures.hpp"
#include "support/runtime_fixtures.hpp"
#include "support/test_forge.hpp"
#include "support/test_host_main.hpp"
#include "util/json.hpp"
#include "util/path_text.hpp"

namespace {

using pm::test::NvidiaFixture;
using pm::test::Reply;

constexpr auto kChunkDelay = std::chrono::milliseconds(40);

class Cards : public pm::GpuAdapterSource {
 public:
  std::vector<pm::GpuAdapterInfo> adapters() const override {
    pm::GpuAdapterInfo nvidia;
    nvidia.name = "NVIDIA GeForce RTX 3080";
    nvidia.vendor_id = 0x10DE;
    nvidia.device_id = 0x2206;
    nvidia.dedicated_video_memory = 10ull << 30;
    pm::GpuAdapterInfo amd;
    amd.name = "AMD Radeon RX 6400";
    amd.vendor_id = 0x1002;
    amd.device_id = 0x743F;
    amd.dedicated_video_memory = 4ull << 30;
    return {amd, nvidia};
  }
};

class ScriptedElevation : public pm::Elevation {
 public:
  explicit ScriptedElevation(const char* script) {
    std::string text = script ? script : "";
    std::size_t start = 0;
    while (start <= text.size() && !text.empty()) {
      const std::size_t comma = text.find(',', start);
      answers_.push_back(text.substr(start, comma == std::string::npos ? comma : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  pm::Result<int> run_elevated(const std::filesystem::path& program,
                               const std::string& arguments) override {
    std::string answer = "0";
    {
      std::lock_guard lock(mutex_);
      std::cerr << pm::Json({{"program", pm::utf8_of(program)}, {"arguments", arguments}}).dump()
                << std::endl;
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
    }
    char* end = nullptr;
    const long code = std::strtol(answer.c_str(), &end, 10);
    if (!answer.empty() && end && *end == '\0') return static_cast<int>(code);
    return pm::fail(answer);
  }

 private:
  std::mutex mutex_;
  std::deque<std::string> answers_;
};

}  // namespace

int main(int argc, char** argv) {
  pm::test::TestForge forge;
  const NvidiaFixture fixture = NvidiaFixture::make(pm::shipped_runtime_pins(), 1200 * 1024);
  pm::ScopedRuntimePins pins(fixture.pins);
  for (int i = 0; i < 2; ++i)
    forge.serve(NvidiaFixture::part_path(i + 1),
                pm::test::paced_reply(fixture.parts[i], kChunkDelay));
  Cards cards;
  ScriptedElevation elevation(std::getenv("PM_TEST_ELEVATION"));
  pm::Services services = pm::services();
  services.gpus = &cards;
  services.elevation = &elevation;
  pm::test::ForgeServices net(services, forge.overrides());
  return pm::test::run_test_host(argc, argv, "pm_nvidia_host", [](pm::CommandCall call) {
    return pm::dispatch_command(std::move(call));
  });
}
