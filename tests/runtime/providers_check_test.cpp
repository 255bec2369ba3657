/*
 * Checks how an installed version's folder is judged fit to run or in need of a repair. The tests
 * build folders file by file, then ask runtime_needs_repair and the smaller helpers it is
 * described by: presence of a file, the Visual C++ libraries, the built-in tables and the list of
 * missing files. The fixture swaps in pins whose digests belong to "content of <target>", so
 * writing that text makes a sound file and writing other text a damaged one. With a published
 * catalog entry the catalog decides what is checked; without one the version tag does.
 */
#include <gtest/gtest.h>

#include <functional>

#include "releases/catalog.hpp"
#include "runtime/nvidia.hpp"
#include "runtime/pins.hpp"
#include "runtime/providers.hpp"
#include "support/data_folder.hpp"
#include "support/runtime_fixtures.hpp"
#include "support/test_forge.hpp"
#include "support/test_links.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;

// put_vc gives these files the content "library", which matches no pin. That is enough because the
// tests on them turn on presence, non-emptiness and being together in one folder.
const std::vector<std::string> kVcLibraries = {"msvcp140.dll", "vcruntime140.dll",
                                               "vcruntime140_1.dll"};

// Every pinned file of the test gets a small content of its own: "content of <target>".
std::string content_of(const std::string& target) { return "content of " + target; }

// Starts from the shipped pins so that sources, targets and row order stay the real ones, and
// replaces digests and sizes with values that the small test contents can meet.
RuntimePins test_pins() {
  RuntimePins pins = shipped_runtime_pins();
  // This library has a pin field of its own and is in none of the lists below, so its digest has
  // to be set separately.
  pins.d3d12_repair_library_sha256 = sha256_hex(content_of("D3D12/D3D12Core.dll"));
  for (auto* files : {&pins.xess_files, &pins.sdl3_files, &pins.fidelityfx_files}) {
    for (ProviderFile& file : *files) file.sha256 = sha256_hex(content_of(file.target));
  }
  for (NvidiaPackFile& file : pins.nvidia_pack_files) {
    file.sha256 = sha256_hex(content_of(file.target));
    // One route compares pack licences by size, so the size must fit the test content too.
    // "content of dlss/nvngx_dlss.license.txt" gives 11 + 27 = 38 bytes.
    file.size = content_of(file.target).size();
  }
  return pins;
}

// Gives each test a temporary data folder, a forge to publish a catalog on, and the test pins.
// Nothing is installed at the start: a test writes the files it needs and sets SystemRoot itself
// when the system folder matters.
class RuntimeCheck : public ::testing::Test {
 protected:
  // The remote catalog is state outside the fixture. Resetting it before and after keeps an entry
  // published by one test from choosing the route in the next.
  void SetUp() override { reset_remote_catalog_for_tests(); }
  void TearDown() override { reset_remote_catalog_for_tests(); }

  // Builds the path and creates nothing; the folder comes into being with the first file written
  // below it.
  fs::path version(const std::string& tag) const { return data_.launcher_dir() / "versions" / tag; }
  // The system folder that system32_dir yields once SystemRoot points at the "Windows" folder in
  // the temporary directory. Until a test sets that variable, files put here are not looked at.
  fs::path system32() const { return data_.temp.path() / "Windows" / "System32"; }
  // The content is made from the relative path as spelled, so the path must be written exactly
  // like the pinned target, with forward slashes. Another spelling would reach the same file with
  // a content of the wrong digest.
  void put(const fs::path& folder, const std::string& relative) const {
    DataFolder::write_file(folder / relative, content_of(relative));
  }
  void put_vc(const fs::path& folder) const {
    for (const auto& name : kVcLibraries) DataFolder::write_file(folder / name, "library");
  }
  // Every file of the built-in table for the vendor, and for "NVIDIA" all twelve pack files.
  void put_complete(const fs::path& folder, std::string_view vendor) const {
    for (const RuntimeFile& file : expected_runtime_files(vendor)) put(folder, file.path);
    // The NVIDIA table lists the nine libraries of the pack but not its three licences. This loop
    // adds the licences and writes the libraries a second time with the same content.
    if (vendor == "NVIDIA") {
      for (const NvidiaPackFile& file : nvidia_pack_files()) put(folder, file.target);
    }
  }
  void publish(const Json& engines) { test::publish_engine_catalog(forge_, engines); }
  // Builds a catalog entry whose archive consists of a single part, so part and archive share one
  // digest and one size: 7 is the length of "archive".
  static Json entry(const std::string& tag, const Json& runtime_files) {
    Json e = {{"tag", tag},
              {"name", tag},
              {"zip_name", "engine-" + tag + ".zip"},
              {"zip_sha256", sha256_hex("archive")},
              {"zip_size", 7},
              {"parts", Json::array({{{"name", "engine-" + tag + ".zip.001"},
                                      {"size", 7},
                                      {"sha256", sha256_hex("archive")}}})}};
    // A null leaves the key out altogether, which is how a test gets an entry without a list. An
    // empty array is different: it puts the key in with no rows.
    if (!runtime_files.is_null()) e["runtime_files"] = runtime_files;
    return e;
  }

  // The order of these members matters: net_ is built from data_ and forge_ and must come after
  // both, and it is destroyed before them.
  DataFolder data_;
  test::TestForge forge_;
  test::ForgeServices net_{data_.fakes.services(), forge_.overrides()};
  ScopedRuntimePins pins_{test_pins()};
};

TEST_F(RuntimeCheck, APresentFileIsANonEmptyFile) {
  const fs::path dir = data_.temp.path() / "files";
  DataFolder::write_file(dir / "full.dll", "x");
  DataFolder::write_file(dir / "empty.dll", "");
  // A directory with a library's name exists on disk, so a bare existence test would accept it.
  fs::create_directories(dir / "folder.dll");
  const std::vector<std::pair<std::string, bool>> cases = {
      {"full.dll", true},
      {"empty.dll", false},
      {"folder.dll", false},
      {"missing.dll", false},
  };
  for (const auto& [name, present] : cases)
    EXPECT_EQ(runtime_file_present(dir / name), present) << name;
}

TEST_F(RuntimeCheck, APresentFileMayBeReachedThroughALink) {
  const fs::path dir = data_.temp.path() / "files";
  DataFolder::write_file(dir / "full.dll", "x");
  PM_TEST_LINK(dir / "full.dll", dir / "link.dll");
  // missing.dll is not created, so this link exists while its target does not. Presence follows
  // the link and judges the target.
  PM_TEST_LINK(dir / "missing.dll", dir / "dangling.dll");
  EXPECT_TRUE(runtime_file_present(dir / "link.dll"));
  EXPECT_FALSE(runtime_file_present(dir / "dangling.dll"));
}

TEST_F(RuntimeCheck, TheVisualCppLibrariesCountOnlyAllThreeInOneFolder) {
  data_.fakes.env.vars["SystemRoot"] = (data_.temp.path() / "Windows").string();
  EXPECT_EQ(system32_dir(), system32());
  // Without the variable the folder falls back to the usual Windows location instead of an empty
  // or relative path.
  data_.fakes.env.vars.erase("SystemRoot");
  EXPECT_EQ(system32_dir(), fs::path("C:\\Windows") / "System32");

  const fs::path folder = data_.temp.path() / "vc";
  put_vc(folder);
  EXPECT_TRUE(vc_runtime_present(folder));
  // All three names are still there, but an empty file counts as missing, so the folder fails as
  // it does after the removal below.
  DataFolder::write_file(folder / "vcruntime140_1.dll", "");
  EXPECT_FALSE(vc_runtime_present(folder));
  fs::remove(folder / "vcruntime140_1.dll");
  EXPECT_FALSE(vc_runtime_present(folder));
}

// Five common files plus three FidelityFX files make eight; the same five plus nine NVIDIA
// libraries make fourteen. The comparison is on ordered lists, so a row that moves fails the test
// as well as one that is added or lost.
TEST_F(RuntimeCheck, TheBuiltInTableHoldsEightFilesOrFourteenForNvidia) {
  const RuntimePins& pins = runtime_pins();
  const std::vector<std::string> common = {"D3D12/D3D12Core.dll", "SDL3.dll", "xess/libxess.dll",
                                           "xess/libxess_fg.dll", "xess/libxell.dll"};
  std::vector<std::string> amd = common;
  for (const auto* name :
       {"fsr/amd_fidelityfx_loader_dx12.dll", "fsr/amd_fidelityfx_upscaler_dx12.dll",
        "fsr/amd_fidelityfx_framegeneration_dx12.dll"}) {
    amd.push_back(name);
  }
  std::vector<std::string> nvidia = common;
  for (const auto* name :
       {"streamline/sl.interposer.dll", "streamline/sl.common.dll", "streamline/sl.dlss.dll",
        "streamline/sl.dlss_g.dll", "streamline/sl.reflex.dll", "streamline/sl.pcl.dll",
        "streamline/nvngx_dlssg.dll", "dlss/nvngx_dlss.dll", "dlss/nvngx_dlssd.dll"}) {
    nvidia.push_back(name);
  }
  // Collects the paths for the comparison and, on the way, checks that each row carries the digest
  // of the test pins in force and not a shipped one.
  const auto paths = [](const std::vector<RuntimeFile>& table) {
    std::vector<std::string> out;
    for (const auto& file : table) {
      EXPECT_EQ(file.sha256, sha256_hex(content_of(file.path))) << file.path;
      out.push_back(file.path);
    }
    return out;
  };
  EXPECT_EQ(paths(expected_runtime_files("AMD")), amd);
  EXPECT_EQ(paths(expected_runtime_files("Intel")), amd);
  // The vendor is compared by exact case: "nvidia" is not "NVIDIA" and gets the FidelityFX table,
  // as Intel does.
  EXPECT_EQ(paths(expected_runtime_files("nvidia")), amd);
  EXPECT_EQ(paths(expected_runtime_files("NVIDIA")), nvidia);
  EXPECT_EQ(expected_runtime_files("AMD")[0].sha256, pins.d3d12_repair_library_sha256);
}

// Uses TEST and not the fixture, so no test pins are in force and the table shows its shipped
// values.
TEST(NvidiaPackTable, TwelveRowsInTheirOrderNineOfThemLibraries) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"bin/x64/sl.interposer.dll", "streamline/sl.interposer.dll"},
      {"bin/x64/sl.common.dll", "streamline/sl.common.dll"},
      {"bin/x64/sl.dlss.dll", "streamline/sl.dlss.dll"},
      {"bin/x64/sl.dlss_g.dll", "streamline/sl.dlss_g.dll"},
      {"bin/x64/sl.reflex.dll", "streamline/sl.reflex.dll"},
      {"bin/x64/sl.pcl.dll", "streamline/sl.pcl.dll"},
      {"bin/x64/nvngx_dlssg.dll", "streamline/nvngx_dlssg.dll"},
      {"license.txt", "streamline/license.txt"},
      {"bin/x64/reflex.license.txt", "streamline/reflex.license.txt"},
      {"bin/x64/nvngx_dlss.dll", "dlss/nvngx_dlss.dll"},
      {"bin/x64/nvngx_dlssd.dll", "dlss/nvngx_dlssd.dll"},
      {"bin/x64/nvngx_dlss.license.txt", "dlss/nvngx_dlss.license.txt"},
  };
  const auto table = nvidia_pack_files();
  // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(table.size(), rows.size());
  std::vector<std::size_t> libraries;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(table[i].source, rows[i].first);
    EXPECT_EQ(table[i].target, rows[i].second);
    // Positions are counted from 1. Rows 8, 9 and 12 are licences, which leaves 1 to 7, 10 and 11
    // as libraries.
    if (is_library_target(table[i].target)) libraries.push_back(i + 1);
    // Unpinned values refuse every file: no digest is made of zeros and no file is that big.
    EXPECT_EQ(table[i].sha256, kUnpinnedDigest);
    EXPECT_EQ(table[i].size, kUnpinnedSize);
  }
  EXPECT_EQ(libraries, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 10, 11}));
  // The name needs the dot and lower case: "dll" alone has no extension, and "a.DLL" differs in
  // case.
  EXPECT_FALSE(is_library_target("dll"));
  EXPECT_FALSE(is_library_target("a.DLL"));
  EXPECT_TRUE(is_library_target("a.dll"));
}

TEST_F(RuntimeCheck, TheCatalogRouteChecksVisualCppTheListedFilesAndOnNvidiaThePack) {
  // bin/engine.dll is in no built-in table, so a verdict that depends on it can come only from the
  // catalog's list.
  const Json listed = Json::array(
      {{{"path", "SDL3.dll"}, {"sha256", sha256_hex(content_of("SDL3.dll"))}},
       {{"path", "bin/engine.dll"}, {"sha256", sha256_hex(content_of("bin/engine.dll"))}}});
  publish(Json::array({entry("v2.6.0", listed), entry("v2.7.0", nullptr)}));
  data_.fakes.env.vars["SystemRoot"] = (data_.temp.path() / "Windows").string();
  const fs::path v26 = version("v2.6.0");
  put(v26, "SDL3.dll");
  put(v26, "bin/engine.dll");
  EXPECT_TRUE(runtime_needs_repair("v2.6.0", v26, "AMD"));  // no Visual C++ anywhere
  put_vc(system32());
  EXPECT_FALSE(runtime_needs_repair("v2.6.0", v26, "AMD"));
  EXPECT_TRUE(runtime_needs_repair("v2.6.0", v26, "NVIDIA"));  // the pack is missing
  // Writes the twelve pack files and nothing else; together with the two listed files and Visual
  // C++ that satisfies the NVIDIA check.
  for (const NvidiaPackFile& file : nvidia_pack_files()) put(v26, file.target);
  EXPECT_FALSE(runtime_needs_repair("v2.6.0", v26, "NVIDIA"));
  DataFolder::write_file(v26 / "streamline" / "license.txt", "other licence text");
  EXPECT_TRUE(runtime_needs_repair("v2.6.0", v26, "NVIDIA"));  // by digest here

  DataFolder::write_file(v26 / "bin" / "engine.dll", "damaged");
  EXPECT_TRUE(runtime_needs_repair("v2.6.0", v26, "AMD"));
  // A file that is there with the wrong digest counts as missing. SDL3.dll is still sound, so the
  // list holds one row and not two.
  EXPECT_EQ(missing_runtime_files(v26, catalog_engine_for_tag("v2.6.0")->runtime_files).size(), 1u);
  fs::remove(v26 / "bin" / "engine.dll");
  fs::create_directories(v26 / "bin" / "engine.dll");  // a folder in the file's place
  EXPECT_TRUE(runtime_needs_repair("v2.6.0", v26, "AMD"));

  // An entry without a list is held to the AMD table, FidelityFX included, on every vendor.
  const fs::path v27 = version("v2.7.0");
  // The NVIDIA set has no fsr folder, so the entry still asks for a repair although the pack is
  // complete.
  put_complete(v27, "NVIDIA");
  EXPECT_TRUE(runtime_needs_repair("v2.7.0", v27, "NVIDIA"));
  // Adds the FidelityFX files beside the NVIDIA ones. The pack written above must remain, because
  // the vendor asked about is still NVIDIA.
  put_complete(v27, "AMD");
  EXPECT_FALSE(runtime_needs_repair("v2.7.0", v27, "NVIDIA"));
  // An empty list stands for the AMD table, not for "nothing to check": two removals below show up
  // as two rows.
  const auto missing = missing_runtime_files(v27, {});
  EXPECT_TRUE(missing.empty());
  fs::remove(v27 / "xess" / "libxess.dll");
  fs::remove(v27 / "SDL3.dll");
  const auto two = missing_runtime_files(v27, {});
  ASSERT_EQ(two.size(), 2u);
  // Rows come in table order. libxess.dll was removed first, yet SDL3.dll is reported first.
  EXPECT_EQ(two[0].path, "SDL3.dll");
  EXPECT_EQ(two[1].path, "xess/libxess.dll");
}

TEST_F(RuntimeCheck, EachFolderMustHoldAllThreeVisualCppLibrariesByItself) {
  publish(Json::array({entry("v2.6.0", Json::array())}));
  data_.fakes.env.vars["SystemRoot"] = (data_.temp.path() / "Windows").string();
  const fs::path v = version("v2.6.0");
  put_complete(v, "AMD");
  put_vc(v);
  EXPECT_FALSE(runtime_needs_repair("v2.6.0", v, "AMD"));
  fs::remove(v / "vcruntime140_1.dll");
  // Now the version holds two of the libraries and System32 the third. Together they are complete,
  // but neither folder is, so a repair is needed.
  DataFolder::write_file(system32() / "vcruntime140_1.dll", "library");
  EXPECT_TRUE(runtime_needs_repair("v2.6.0", v, "AMD"));
  put_vc(system32());
  // The same rule with empty files: each folder has all three names, and in each the third one is
  // empty.
  DataFolder::write_file(system32() / "vcruntime140_1.dll", "");
  DataFolder::write_file(v / "vcruntime140_1.dll", "");
  EXPECT_TRUE(runtime_needs_repair("v2.6.0", v, "AMD"));
}

// No catalog is published here, so the tag decides: v2.0.1 and v2.1.9 are not examined, v2.0.0 is
// checked for presence, and v2.2.0-beta.1 and v2.3.0 are held to the built-in table and Visual
// C++.
TEST_F(RuntimeCheck, WithoutACatalogEntryTheTagChoosesTheRoute) {
  data_.fakes.env.vars["SystemRoot"] = (data_.temp.path() / "Windows").string();
  put_vc(system32());
  struct Case {
    std::string what;
    std::string tag;
    std::string vendor;
    std::function<void(const fs::path&)> files;
    bool repair;
    // Defaults to true so that a case mentions Visual C++ only when its absence is the point.
    bool vc_in_system32 = true;
  };
  const auto nothing = [](const fs::path&) {};
  const std::vector<Case> cases = {
      {"v2.0.1 whatever is missing", "v2.0.1", "AMD", nothing, false},
      {"v2.1.9 whatever is missing", "v2.1.9", "NVIDIA", nothing, false},
      {"v2.0.0 with nothing", "v2.0.0", "AMD", nothing, true},
      {"v2.0.0 checks presence only", "v2.0.0", "NVIDIA",
       [](const fs::path& v) {
         // "any content" matches no pin, and the vendor is NVIDIA without a pack. The case still
         // expects no repair, so v2.0.0 looks neither at digests nor at the pack.
         for (const auto* name :
              {"amd_fidelityfx_loader_dx12.dll", "amd_fidelityfx_upscaler_dx12.dll",
               "amd_fidelityfx_framegeneration_dx12.dll"}) {
           DataFolder::write_file(v / "fsr" / name, "any content");
         }
         DataFolder::write_file(v / "D3D12" / "D3D12Core.dll", "any content");
       },
       false},
      {"v2.0.0 without its Direct3D 12 library", "v2.0.0", "AMD",
       [](const fs::path& v) {
         for (const auto* name :
              {"amd_fidelityfx_loader_dx12.dll", "amd_fidelityfx_upscaler_dx12.dll",
               "amd_fidelityfx_framegeneration_dx12.dll"}) {
           DataFolder::write_file(v / "fsr" / name, "any content");
         }
       },
       true},
      {"a suffix does not keep a newer tag out of the table's route", "v2.2.0-beta.1", "AMD",
       [this](const fs::path& v) { put_complete(v, "AMD"); }, false},
      {"the newer route misses Visual C++ in neither System32 nor the version", "v2.2.0-beta.1",
       "AMD", [this](const fs::path& v) { put_complete(v, "AMD"); }, true, false},
      {"the newer route checks the table by digest", "v2.2.0-beta.1", "AMD",
       [this](const fs::path& v) {
         put_complete(v, "AMD");
         DataFolder::write_file(v / "SDL3.dll", "another build");
       },
       true},
      {"NVIDIA pack files by size: a licence of another size", "v2.3.0", "NVIDIA",
       [this](const fs::path& v) {
         put_complete(v, "NVIDIA");
         // Five bytes against the pinned 38, so the size alone gives the licence away.
         DataFolder::write_file(v / "dlss" / "nvngx_dlss.license.txt", "short");
       },
       true},
      {"NVIDIA pack files by size: a licence of the right size and other content", "v2.3.0",
       "NVIDIA",
       [this](const fs::path& v) {
         put_complete(v, "NVIDIA");
         std::string same = content_of("dlss/nvngx_dlss.license.txt");
         // Changing one byte keeps the 38 bytes and alters the digest. On this route that passes;
         // with a catalog entry a licence is compared by digest.
         same[0] = 'X';
         DataFolder::write_file(v / "dlss" / "nvngx_dlss.license.txt", same);
       },
       false},
      {"a runtime file replaced by a folder", "v2.3.0", "AMD",
       [this](const fs::path& v) {
         put_complete(v, "AMD");
         fs::remove(v / "xess" / "libxell.dll");
         fs::create_directories(v / "xess" / "libxell.dll");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path v = version(c.tag);
    // Several cases share a tag and so a folder. Clearing it, and System32 below, keeps one case's
    // files from deciding the next.
    fs::remove_all(v);
    fs::create_directories(v);
    c.files(v);
    fs::remove_all(system32());
    if (c.vc_in_system32) put_vc(system32());
    EXPECT_EQ(runtime_needs_repair(c.tag, v, c.vendor), c.repair);
  }
}

}  // namespace
}  // namespace pm
