/*
 * Checks how adapter names become a generation word, and how the nv_profile command finds out
 * whether an executable has the verb before starting it elevated. The generation tests pass
 * adapters in directly. The command tests write short byte strings as the port executable and read
 * back what the fake elevation recorded, which hands out prepared answers in order. The support
 * check keeps its last answer between calls, so the fixture makes it forget before and after each
 * test.
 */
#include "runtime/nvidia.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/services.hpp"
#include "support/data_folder.hpp"
#include "support/test_links.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;

GpuAdapter nvidia(std::string name, std::uint64_t vram = 8192) {
  return {std::move(name), vram, kNvidiaVendorId, 0};
}

TEST(NvidiaGeneration, NamesToWords) {
  // After "GeForce RTX" exactly four digits are needed, and the first two give the generation:
  // 3060 gives rtx30, while 408, 40900 and 1080 give "other". Workstation cards follow other
  // rules. "A" must be followed by digits alone, so A6000 is rtx30 and A60x0 is not. "Ada" and
  // "Blackwell" decide over the number, so a 6000 can be rtx40 or rtx50, and a plain Quadro RTX
  // 5000 is rtx20, not rtx50. Letter case does not matter.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"NVIDIA GeForce RTX 4090", "rtx40"},
      {"NVIDIA GeForce RTX 3060 Laptop GPU", "rtx30"},
      {"NVIDIA GeForce RTX 5090 D", "rtx50"},
      {"NVIDIA GeForce RTX 2080 SUPER", "rtx20"},
      {"nvidia geforce rtx 4070 ti", "rtx40"},
      {"NVIDIA RTX A6000", "rtx30"},
      {"NVIDIA RTX A", "other"},
      {"NVIDIA RTX A60x0", "other"},
      {"NVIDIA RTX 6000 Ada Generation", "rtx40"},
      {"Quadro RTX 5000", "rtx20"},
      {"NVIDIA TITAN RTX", "rtx20"},
      {"NVIDIA RTX PRO 6000 Blackwell Workstation Edition", "rtx50"},
      {"NVIDIA GeForce GTX 1080 Ti", "other"},
      {"NVIDIA RTX 2000E Workstation", "rtx20"},
      {"NVIDIA GeForce RTX 408", "other"},
      {"NVIDIA GeForce RTX 40900", "other"},
      {"NVIDIA GeForce RTX 1080", "other"},
      {"NVIDIA GeForce RTX", "other"},
  };
  for (const auto& [name, word] : cases) {
    EXPECT_EQ(nvidia_generation({nvidia(name)}), word) << name;
  }
}

TEST(NvidiaGeneration, TheNvidiaCardWithTheMostMemoryDecides) {
  // This card has the most memory and "RTX 4090" in its name, so it would win if the vendor id
  // were not checked first.
  const GpuAdapter amd{"AMD Radeon RX 7900 XTX RTX 4090", 24576, kAmdVendorId, 0};
  EXPECT_EQ(nvidia_generation({}), "other");
  EXPECT_EQ(nvidia_generation({amd}), "other");
  EXPECT_EQ(nvidia_generation({nvidia("NVIDIA GeForce RTX 3080", 10240), amd,
                               nvidia("NVIDIA GeForce RTX 4060", 8192)}),
            "rtx30");
  // The same two NVIDIA cards in the other order: 10240 still beats 8192, so the position in the
  // list does not matter.
  EXPECT_EQ(nvidia_generation({nvidia("NVIDIA GeForce RTX 4060", 8192),
                               nvidia("NVIDIA GeForce RTX 3080", 10240)}),
            "rtx30");
  // On equal memory the later one.
  EXPECT_EQ(nvidia_generation(
                {nvidia("NVIDIA GeForce RTX 3070", 8192), nvidia("NVIDIA GeForce RTX 4060", 8192)}),
            "rtx40");
}

class NvProfile : public ::testing::Test {
 protected:
  void SetUp() override { forget_nv_profile_memo(); }
  void TearDown() override { forget_nv_profile_memo(); }

  fs::path port(const std::string& tag) const {
    return data_.launcher_dir() / "versions" / tag / "pellmar-amd.exe";
  }
  fs::path install(const std::string& tag, std::string_view exe) const {
    data_.install_version(tag, "# script\n");
    DataFolder::write_file(port(tag), exe);
    return port(tag);
  }
  Result<Json> run(const std::string& tag, const std::string& action) const {
    return test::call_command("nv_profile", {{"tag", tag}, {"action", action}});
  }

  DataFolder data_;
};

// Holds both texts the check looks for, "nv-profile --remove" and "shader heap"; either one alone
// is not enough.
constexpr std::string_view kWithVerb = "MZ...nv-profile --remove...shader heap...";

TEST_F(NvProfile, TheVerbIsKnownByBothMarkers) {
  EXPECT_TRUE(nv_profile_supported(install("v2.6.0", kWithVerb)));
  EXPECT_FALSE(nv_profile_supported(install("v2.5.0", "MZ nv-profile --remove only")));
  EXPECT_FALSE(nv_profile_supported(install("v2.4.0", "MZ shader heap only")));
  // A file that does not exist and a path that is a folder both give a plain false instead of an
  // error.
  EXPECT_FALSE(nv_profile_supported(port("v9.9.9")));
  EXPECT_FALSE(nv_profile_supported(data_.launcher_dir() / "versions"));
}

TEST_F(NvProfile, TheKeptAnswerFollowsTheFilesSizeAndTime) {
  const fs::path exe = install("v2.6.0", kWithVerb);
  EXPECT_TRUE(nv_profile_supported(exe));
  // Same size and time: the kept answer, the content is not read again.
  const auto written = fs::last_write_time(exe);
  // As long as the real content but without the markers. With the time put back as well, nothing
  // the kept answer is compared by has changed, so it still says true.
  std::string same_size(kWithVerb.size(), 'x');
  DataFolder::write_file(exe, same_size);
  fs::last_write_time(exe, written);
  EXPECT_TRUE(nv_profile_supported(exe));
  // Another time: read again.
  fs::last_write_time(exe, written + std::chrono::seconds(5));
  // Five seconds are enough to make the kept answer stale, and the markerless content written
  // above now counts.
  EXPECT_FALSE(nv_profile_supported(exe));
  // Another path replaces the entry, and the first is read afresh when asked again.
  EXPECT_TRUE(nv_profile_supported(install("v2.7.0", kWithVerb)));
  DataFolder::write_file(exe, kWithVerb);
  EXPECT_TRUE(nv_profile_supported(exe));
}

TEST_F(NvProfile, RefusalsBeforeAnythingRuns) {
  install("v2.6.0", kWithVerb);
  install("v2.5.0", "MZ nv-profile --remove but no heap");
  // The tag's form is checked first, then the action, whose letter case matters, then the
  // executable. A version with one marker and a version that is not installed get the same text.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"2.6.0", "install", "invalid version"},
      {"v2.6.0", "Install", "unknown action"},
      {"v2.6.0", "", "unknown action"},
      {"v2.5.0", "install", "this version has no nv-profile"},
      {"v2.9.0", "remove", "this version has no nv-profile"},
  };
  for (const auto& [tag, action, text] : cases) {
    EXPECT_EQ(run(tag, action), fail(text)) << tag << " " << action;
  }
  EXPECT_TRUE(data_.fakes.elevation.runs.empty());
}

TEST_F(NvProfile, TheElevatedRunsOutcomes) {
  const fs::path exe = install("v2.6.0", kWithVerb);
  auto& elevation = data_.fakes.elevation;
  // One answer is used up by each run, in this order: four exit codes, then three starts that
  // failed.
  elevation.answers = {0,
                       0,
                       3,
                       -1,
                       fail(std::string("cancelled")),
                       fail(std::string("the program did not start")),
                       fail(std::string("Access is denied. (os error 5)"))};
  EXPECT_EQ(run("v2.6.0", "install"), Json(nullptr));
  EXPECT_EQ(run("v2.6.0", "remove"), Json(nullptr));
  EXPECT_EQ(run("v2.6.0", "install"), fail("nv-profile ended with code 3"));
  // The exit code is shown as an unsigned 32-bit number, so -1 reads as 4294967295, which is 2^32
  // - 1.
  EXPECT_EQ(run("v2.6.0", "install"), fail("nv-profile ended with code 4294967295"));
  EXPECT_EQ(run("v2.6.0", "install"), fail("cancelled"));
  EXPECT_EQ(run("v2.6.0", "install"), fail("the program did not start"));
  EXPECT_EQ(run("v2.6.0", "install"), fail("Access is denied. (os error 5)"));
  // Failed starts are recorded too, so all seven calls got as far as the elevated start.
  ASSERT_EQ(elevation.runs.size(), 7u);
  EXPECT_EQ(elevation.runs[0], std::make_pair(exe, std::string("nv-profile --mb 2048")));
  EXPECT_EQ(elevation.runs[1], std::make_pair(exe, std::string("nv-profile --remove")));
  // Every start was of the executable held open since its bytes were tested.
  EXPECT_EQ(elevation.held_starts, 7);
}

// Windows has the real elevated start, which would ask the player; other systems have a
// stand-in that starts nothing.
#ifndef _WIN32
TEST_F(NvProfile, ThisSystemsStandInStartsNothing) {
  install("v2.6.0", kWithVerb);
  Services with_native = data_.fakes.services();
  // Only the elevation is the system's own; the other services stay the fixture's fakes.
  with_native.elevation = native_services().elevation;
  ScopedServices scope(with_native);
  EXPECT_EQ(run("v2.6.0", "install"), fail("the program did not start"));
}
#endif

TEST_F(NvProfile, ALinkInThePlaceOfTheExecutableIsNotStarted) {
  // The link's target has both markers and would pass the check by content, so the refusal comes
  // from the link itself.
  const fs::path real = install("v2.5.0", kWithVerb);
  data_.install_version("v2.6.0", "# script\n");
  fs::remove(port("v2.6.0"));
  PM_TEST_LINK(real, port("v2.6.0"));
  // A successful answer is ready, so a start made by mistake would show up as success and as a
  // recorded run.
  data_.fakes.elevation.answers = {0};
  EXPECT_EQ(run("v2.6.0", "install"), fail("this version has no nv-profile"));
  EXPECT_TRUE(data_.fakes.elevation.runs.empty());
}

}  // namespace
}  // namespace pm
