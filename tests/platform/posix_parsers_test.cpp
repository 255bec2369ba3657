/*
 * Checks the pure text parsers behind the POSIX platform code: memory and CPU facts, user folders,
 * PCI names, sysfs ids, process entries and display modes. Each parser gets its text as an
 * argument, so the tests need no /proc, /sys or installed PCI list and give the same result on
 * every machine. The inputs are small samples built so that a wrong shortcut, such as taking a
 * similar field or the wrong section, changes the answer.
 */
#include <gtest/gtest.h>

#include "platform/posix/parsers.hpp"

namespace pm::posix {
namespace {

// CommitLimit (12000000 kB) differs from MemTotal plus SwapTotal (16000000 + 4000000 = 20000000
// kB), so neither way of getting the limit can pass for the other. HugePages_Total has no kB unit
// and must not upset the lines around it.
constexpr std::string_view kMeminfo =
    "MemTotal:       16000000 kB\n"
    "MemFree:         2000000 kB\n"
    "MemAvailable:    9000000 kB\n"
    "SwapTotal:       4000000 kB\n"
    "HugePages_Total:       0\n"
    "CommitLimit:    12000000 kB\n"
    "Committed_AS:    7000000 kB\n";

TEST(Meminfo, ReadsBytesAndTheCommitLimitThatMeansRamPlusSwap) {
  // The second argument says whether the kernel's CommitLimit is enforced. With false the line is
  // passed over and the limit is computed from RAM and swap.
  auto relaxed = parse_meminfo(kMeminfo, false);
  ASSERT_TRUE(relaxed) << relaxed.error();
  EXPECT_EQ(relaxed->total_physical, 16000000ull * 1024);
  EXPECT_EQ(relaxed->available_physical, 9000000ull * 1024);
  EXPECT_EQ(relaxed->commit_used, 7000000ull * 1024);
  EXPECT_EQ(relaxed->commit_limit, 20000000ull * 1024);  // RAM + swap

  auto strict = parse_meminfo(kMeminfo, true);
  ASSERT_TRUE(strict);
  EXPECT_EQ(strict->commit_limit, 12000000ull * 1024);  // the limit the kernel enforces
}

TEST(Meminfo, WithoutSwapLineOrFinalNewline) {
  // A missing SwapTotal counts as no swap, so the limit is the 100 kB of RAM alone, while
  // Committed_AS is still read from a last line that has no newline.
  auto status = parse_meminfo("MemTotal: 100 kB\nMemAvailable: 50 kB\nCommitted_AS: 7 kB", false);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->commit_limit, 100u * 1024);
  EXPECT_EQ(status->commit_used, 7u * 1024);
}

TEST(Meminfo, MissingFieldIsAnError) {
  auto status = parse_meminfo("MemTotal: 100 kB\nCommitted_AS: 7 kB\n", false);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "no MemAvailable in /proc/meminfo");
  EXPECT_FALSE(parse_meminfo("", false));
}

TEST(UserDirs, FindsTheDocumentsEntry) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expected;
  };
  // The variable name must match up to the "=", so XDG_DOCUMENTS_DIRS is another entry. "$HOME"
  // counts only when it ends there or a slash follows: "$HOME/two" gives "/home/ana/two", but
  // "$HOMEX/a" names a different variable and is dropped.
  const Case cases[] = {
      {"# written by xdg-user-dirs-update\n"
       "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       "/home/ana/Dokumente"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
      {"  XDG_DOCUMENTS_DIR=\"$HOME\"  \n", "/home/ana"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n", "/home/ana/My \"Docs\""},
      // The last assignment wins, as when a shell reads the file.
      {"XDG_DOCUMENTS_DIR=\"$HOME/one\"\nXDG_DOCUMENTS_DIR=\"$HOME/two\"\n", "/home/ana/two"},
      // Neither absolute nor below $HOME: not a folder we can name.
      {"XDG_DOCUMENTS_DIR=\"Documents\"\n", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOMEX/a\"\n", std::nullopt},
      {"XDG_DOCUMENTS_DIR=$HOME/unquoted\n", std::nullopt},
      {"#XDG_DOCUMENTS_DIR=\"$HOME/commented\"\n", std::nullopt},
      {"XDG_DOCUMENTS_DIRS=\"$HOME/other\"\n", std::nullopt},
      {"", std::nullopt},
  };
  // With no home, "$HOME" entries name nothing; absolute ones still count.
  EXPECT_FALSE(
      parse_user_dirs("XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "XDG_DOCUMENTS_DIR", std::nullopt));
  EXPECT_EQ(parse_user_dirs("XDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "XDG_DOCUMENTS_DIR", std::nullopt),
            std::filesystem::path("/srv/docs"));
  for (const auto& c : cases) {
    auto found = parse_user_dirs(c.text, "XDG_DOCUMENTS_DIR", "/home/ana");
    ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.text;
    if (found) {
      EXPECT_EQ(found->string(), *c.expected) << c.text;
    }
  }
}

// Indentation carries the meaning: no tab for a vendor, one for its device, two for a subsystem.
// Device 7480 stands under both 1002 and 10de, so a search that ignores the vendor would find it
// for 8086 too.
constexpr std::string_view kPciIds =
    "#\tList of PCI ID's\n"
    "\n"
    "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
    "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
    "\t\t1002 0e3a  Radeon RX 6900 XT\n"
    "\t7480  Navi 33 [Radeon RX 7600]\n"
    "10de  NVIDIA Corporation\n"
    "\t2206  GA102 [GeForce RTX 3080]\n"
    "\t7480  not under this vendor\n"
    "8086  Intel Corporation\n"
    "C 03  Display controller\n"
    "\t00  VGA compatible controller\n";

TEST(PciIds, LooksUpVendorAndDeviceUnderThatVendorOnly) {
  auto amd = lookup_pci_names(kPciIds, 0x1002, 0x73bf);
  EXPECT_EQ(amd.vendor, "Advanced Micro Devices, Inc. [AMD/ATI]");
  EXPECT_EQ(amd.device, "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
  EXPECT_EQ(pci_adapter_name(amd, 0x1002, 0x73bf),
            "Advanced Micro Devices, Inc. [AMD/ATI] Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");

  EXPECT_EQ(lookup_pci_names(kPciIds, 0x10de, 0x2206).device, "GA102 [GeForce RTX 3080]");
  // A subsystem id is not a device of the vendor.
  EXPECT_FALSE(lookup_pci_names(kPciIds, 0x1002, 0x0e3a).device);
  // 7480 is known under AMD, not under Intel.
  auto intel = lookup_pci_names(kPciIds, 0x8086, 0x7480);
  EXPECT_EQ(intel.vendor, "Intel Corporation");
  EXPECT_FALSE(intel.device);
  // Without a device name the known vendor name is dropped as well, and the adapter is named by
  // its two ids in hex.
  EXPECT_EQ(pci_adapter_name(intel, 0x8086, 0x7480), "PCI 8086:7480");
  // The class list is not a vendor list.
  EXPECT_FALSE(lookup_pci_names(kPciIds, 0x0003, 0x0000).vendor);
  // An empty list is no error; both names are simply absent and the ids are used.
  EXPECT_EQ(pci_adapter_name(lookup_pci_names("", 0x1af4, 0x1050), 0x1af4, 0x1050),
            "PCI 1af4:1050");
}

TEST(SysfsIds, ParsesHexWithOrWithoutPrefix) {
  // Both digit cases and a trailing newline are accepted, but the whole text has to be hex:
  // "0x10zz" is refused instead of being read as 0x10.
  EXPECT_EQ(parse_hex_id("0x1002\n"), 0x1002u);
  EXPECT_EQ(parse_hex_id("10DE"), 0x10deu);
  EXPECT_FALSE(parse_hex_id(""));
  EXPECT_FALSE(parse_hex_id("0x"));
  EXPECT_FALSE(parse_hex_id("0x10zz"));
}

TEST(ProcStat, CountsFieldsFromTheLastParenthesis) {
  // A process name may itself hold spaces and parentheses, so fields are counted from the last
  // ")". In "1234 (a b) c) (d) Z 1 0 0" what follows it is the state Z and then the parent 1;
  // stopping at the first ")" would take "c)" for the state.
  EXPECT_EQ(parse_stat_parent("1234 (bash) S 77 1234 1234 0 -1"), 77u);
  EXPECT_EQ(parse_stat_parent("1234 (a b) c) (d) Z 1 0 0"), 1u);
  EXPECT_EQ(parse_stat_state("1234 (a b) c) (d) Z 1 0 0"), 'Z');
  EXPECT_FALSE(parse_stat_parent("1234 bash S 77"));
  EXPECT_FALSE(parse_stat_parent("1234 (bash)"));
  EXPECT_FALSE(parse_stat_state("1234 (bash)"));
}

TEST(ProcessImageName, PrefersTheFileNameOfArgvZero) {
  struct Case {
    std::string_view cmdline, exe, comm, expected;
  };
  using namespace std::string_view_literals;
  // The sv suffix keeps the NUL bytes that separate arguments in a cmdline. A plain literal would
  // become a view that ends at the first NUL, and the "-fast" and "-c" arguments would never reach
  // the parser.
  const Case cases[] = {
      {"/opt/game/pellmar-amd.exe\0-fast\0"sv, "/opt/game/pellmar-amd.exe", "pellmar-amd.exe\n",
       "pellmar-amd.exe"},
      // Under a Windows compatibility layer the exe link names the loader.
      {"Z:\\games\\Pellmar\\pellmar-amd.exe\0"sv, "/usr/bin/wine64-preloader", "pellmar-amd.exe\n",
       "pellmar-amd.exe"},
      // comm is cut to 15 characters; argv[0] is not.
      {"./a-rather-long-program-name\0"sv, "/tmp/a-rather-long-program-name", "a-rather-long-p\n",
       "a-rather-long-program-name"},
      {"bash\0-c\0"sv, "/usr/bin/bash", "bash\n", "bash"},
      // An empty argv[0]: the exe link, without the kernel's mark of a removed file.
      {"\0"sv, "/usr/lib/old-daemon (deleted)", "old-daemon\n", "old-daemon"},
      // Kernel threads have neither.
      {"", "", "kworker/0:1\n", "kworker/0:1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(process_image_name(c.cmdline, c.exe, c.comm), c.expected) << c.expected;
  }
}

TEST(CpuInfo, NameLogicalProcessorsAndDistinctCores) {
  // Two threads per core on one package, then a second package with one core.
  constexpr std::string_view text =
      "processor\t: 0\nmodel name\t: AMD Ryzen 5 5600X 6-Core Processor  \nphysical id\t: 0\n"
      "core id\t\t: 0\n\nprocessor\t: 1\nmodel name\t: other\nphysical id\t: 0\n"
      "core id\t\t: 0\n\nprocessor\t: 2\nphysical id\t: 1\ncore id\t\t: 0\n";
  // A core is a distinct pair of physical id and core id. The three processors have (0,0), (0,0)
  // and (1,0), which makes two cores; counting core ids alone would give one. The name comes from
  // the first model name line, with its trailing spaces cut, so "other" is not used.
  const CpuInfoFacts facts = parse_cpuinfo(text);
  EXPECT_EQ(facts.model_name, "AMD Ryzen 5 5600X 6-Core Processor");
  EXPECT_EQ(facts.logical, 3u);
  EXPECT_EQ(facts.cores, 2u);
  EXPECT_EQ(parse_cpuinfo("processor : 0\n").cores, 0u);  // no topology: unknown
}

TEST(DrmMode, FirstModeOfAConnector) {
  // Only the first line counts. A suffix after the height, like the "i" in "1920x1080i", is
  // ignored, but a missing width gives no mode at all.
  EXPECT_EQ(parse_drm_mode("2560x1440\n1920x1080\n"),
            (std::pair<std::uint32_t, std::uint32_t>{2560, 1440}));
  EXPECT_EQ(parse_drm_mode("1920x1080i\n"), (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
  EXPECT_EQ(parse_drm_mode(""), std::nullopt);
  EXPECT_EQ(parse_drm_mode("x1080\n"), std::nullopt);
}

}  // namespace
}  // namespace pm::posix
