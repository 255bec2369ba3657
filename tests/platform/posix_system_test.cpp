/*
 * Checks the readers of graphics cards and memory figures, and the opening of links and folders,
 * mostly against made-up files in a temporary folder. The readers take their root folder as a
 * parameter, so small text files can replace /sys and /proc. For XdgOpener the fixture writes a
 * shell script in place of xdg-open, runs it through the real launcher and reads back the
 * arguments it noted. One test asks the real machine and can therefore check only relations
 * between the figures.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/posix/posix_platform.hpp"
#include "support/temp_dir.hpp"

namespace pm::posix {
namespace {

// Missing parent folders are made on the way, and an existing file is replaced. The stream closes
// at the end of the statement, so the text is complete for the next reader and a script written
// this way can be run.
void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A missing file reads as empty text, which the polling loop of the last test takes as "not noted
// yet".
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(SysfsGpuAdapters, ReadsPciCardsWithNamesAndVideoMemory) {
  test::TempDir temp;
  const auto drm = temp.path() / "drm";
  // An amdgpu card with its memory figures.
  write(drm / "card0" / "device" / "vendor", "0x1002\n");
  write(drm / "card0" / "device" / "device", "0x73bf\n");
  write(drm / "card0" / "device" / "mem_info_vram_total", "17163091968\n");
  write(drm / "card0" / "device" / "mem_info_gtt_total", "8543956992\n");
  // Its connector and render node are not further adapters.
  write(drm / "card0-DP-1" / "status", "connected\n");
  write(drm / "renderD128" / "device" / "vendor", "0x1002\n");
  // A firmware frame buffer: no PCI ids.
  write(drm / "card2" / "device" / "modalias", "platform:simple-framebuffer\n");
  // Cards sort by number, not by name.
  write(drm / "card10" / "device" / "vendor", "0x8086\n");
  write(drm / "card10" / "device" / "device", "0x56a0\n");
  write(drm / "card1" / "device" / "vendor", "0x10de\n");
  write(drm / "card1" / "device" / "device", "0x2206\n");
  write(temp.path() / "pci.ids",
        "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
        "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
        "10de  NVIDIA Corporation\n"
        "\t2206  GA102 [GeForce RTX 3080]\n"
        "8086  Intel Corporation\n");

  // The first list does not exist, so the names can come only if the search goes on to the next
  // path.
  const SysfsGpuAdapters source(drm, {temp.path() / "missing.ids", temp.path() / "pci.ids"});
  const auto adapters = source.adapters();
  // Six entries lie in the folder, but the connector, the render node and the frame buffer drop
  // out, leaving cards 0, 1 and 10.
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[0].name,
            "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
  EXPECT_EQ(adapters[0].vendor_id, 0x1002u);
  EXPECT_EQ(adapters[0].device_id, 0x73bfu);
  EXPECT_EQ(adapters[0].dedicated_video_memory, 17163091968ull);
  EXPECT_EQ(adapters[0].shared_system_memory, 8543956992ull);
  EXPECT_FALSE(adapters[0].software);
  EXPECT_EQ(adapters[1].name, "NVIDIA Corporation GA102 [GeForce RTX 3080]");
  EXPECT_EQ(adapters[1].dedicated_video_memory, 0u);  // the driver does not say
  // The vendor 8086 is in the list and only the device is not. The name falls back to both ids and
  // does not become half a name such as "Intel Corporation".
  EXPECT_EQ(adapters[2].name, "PCI 8086:56a0");       // device not in the list

  // Without any list every card is named by its ids.
  const SysfsGpuAdapters unnamed(drm, {temp.path() / "missing.ids"});
  const auto plain = unnamed.adapters();
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[0].name, "PCI 1002:73bf");
  EXPECT_EQ(plain[1].name, "PCI 10de:2206");

  // A system without the folder simply has no adapters; this is not reported as an error.
  EXPECT_TRUE(SysfsGpuAdapters(temp.path() / "no-drm", {}).adapters().empty());
}

TEST(ProcMemoryInfo, ReadsMeminfoUnderTheProcRoot) {
  test::TempDir temp;
  write(temp.path() / "meminfo",
        "MemTotal: 1000 kB\nMemAvailable: 600 kB\nSwapTotal: 500 kB\nCommitLimit: 1000 kB\n"
        "Committed_AS: 300 kB\n");
  const ProcMemoryInfo info(temp.path());
  auto relaxed = info.memory();
  ASSERT_TRUE(relaxed) << relaxed.error();
  // Without an overcommit setting the limit is memory plus swap: 1000 kB + 500 kB = 1500 kB, or
  // 1536000 bytes. The CommitLimit line is passed over.
  EXPECT_EQ(relaxed->commit_limit, 1500u * 1024);

  // Mode 2 is the kernel's strict accounting, where CommitLimit really binds, so the limit falls
  // to 1000 kB. The same object is asked again, which shows that the files are read on each call.
  write(temp.path() / "sys" / "vm" / "overcommit_memory", "2\n");
  auto strict = info.memory();
  ASSERT_TRUE(strict) << strict.error();
  EXPECT_EQ(strict->commit_limit, 1000u * 1024);
  EXPECT_EQ(strict->available_physical, 600u * 1024);

  // A missing meminfo is an error, while the missing overcommit file above was not.
  auto missing = ProcMemoryInfo(temp.path() / "nowhere").memory();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), os_error_text(ENOENT));
}

TEST(ProcMemoryInfo, AnswersThisMachine) {
  const ProcMemoryInfo info;
  auto status = info.memory();
  ASSERT_TRUE(status) << status.error();
  EXPECT_GT(status->total_physical, 0u);
  // The figures differ between machines, so only what must hold everywhere is compared.
  EXPECT_LE(status->available_physical, status->total_physical);

  test::TempDir temp;
  auto free = info.free_disk_bytes(temp.path());
  ASSERT_TRUE(free) << free.error();
  auto missing = info.free_disk_bytes(temp.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), os_error_text(ENOENT));
}

// Each test gets its own folder and launcher. The members are destroyed in reverse order, so the
// launcher goes before the folder does.
class XdgOpenerTest : public testing::Test {
 protected:
  // A stand-in for xdg-open that notes its arguments and ends with the given code; a held
  // one ends only once its hold file has gone (with the test's folder at the latest), however
  // long the machine takes to get there.
  std::filesystem::path fake_opener(const std::string& name, int code, bool held = false) {
    const auto program = temp_.path() / name;
    const auto hold = temp_.path() / (name + ".hold");
    std::string wait;
    if (held) {
      // The hold file must exist before the script runs, or the loop would end at once.
      write(hold, "");
      wait = "while [ -e \"" + hold.string() + "\" ]; do sleep 0.05; done\n";
    }
    // The script notes the number of arguments and then each one on its own line, replacing the
    // note of an earlier call. It does so before it waits, so a held call can be seen while it
    // still runs. It then lets go of its inherited output, so that a script outliving the test
    // does not keep the runner's output open.
    write(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + noted().string() +
                       "\"\nexec >/dev/null 2>&1\n" + wait + "exit " + std::to_string(code) + "\n");
    ::chmod(program.c_str(), 0755);
    return program;
  }
  std::filesystem::path noted() const { return temp_.path() / "noted.txt"; }

  test::TempDir temp_;
  PosixProcessLauncher launcher_;
};

TEST_F(XdgOpenerTest, HandsEachTargetOverAsOneArgument) {
  XdgOpener opener(launcher_, fake_opener("xdg-open", 0));
  // Spaces, quotes and $(x) would be split or expanded by a shell. The leading "1" in the note
  // proves that the whole address arrived as one argument.
  const std::string url = "https://example.org/issues/new?title=a b&body=$(x);'\"";
  ASSERT_TRUE(opener.open_url(url));
  EXPECT_EQ(read_text(noted()), "1\n" + url + "\n");

  ASSERT_TRUE(opener.open_path(temp_.path() / "some folder"));
  EXPECT_EQ(read_text(noted()), "1\n" + (temp_.path() / "some folder").string() + "\n");

  // No file selection with xdg-open: the folder that holds the file opens.
  ASSERT_TRUE(opener.reveal(temp_.path() / "reports" / "report.zip"));
  EXPECT_EQ(read_text(noted()), "1\n" + (temp_.path() / "reports").string() + "\n");
}

TEST_F(XdgOpenerTest, ReportsAFailureOrAMissingProgram) {
  XdgOpener failing(launcher_, fake_opener("xdg-open", 2));
  // The message has to name both the target and the exit code, since the code alone does not say
  // what failed to open.
  auto status = failing.open_path("/no/such/folder");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "xdg-open could not open /no/such/folder (exit code 2)");

  // Here nothing can be started at all, so the launcher's system error comes through unchanged
  // instead of the exit code message.
  XdgOpener missing(launcher_, temp_.path() / "no-xdg-open");
  status = missing.open_url("https://example.org/");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), os_error_text(ENOENT));
}

TEST_F(XdgOpenerTest, AHandlerThatKeepsRunningCountsAsOpened) {
  // Code 1 would count as a failure if the script ended within the 20 ms. Being held, it outlasts
  // them, so success here can come only from the time limit.
  XdgOpener slow(launcher_, fake_opener("xdg-open", 1, true), std::chrono::milliseconds(20));
  EXPECT_TRUE(slow.open_url("https://example.org/"));
  // Let the stand-in note its call before the folder goes.
  const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The opener may answer before the script has written anything, so the note is polled for, with
  // a cap of 20 seconds.
  while (read_text(noted()).empty() && std::chrono::steady_clock::now() < cap) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(read_text(noted()), "1\nhttps://example.org/\n");
}

}  // namespace
}  // namespace pm::posix
