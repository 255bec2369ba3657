/*
 * Runs the repair of a version's runtime files, directly and through the commands repair_runtime
 * and install_provider. The Direct3D 12 package and the NVIDIA pack come from the fake forge;
 * XeSS, SDL3 and FidelityFX come from the downloads folder, where a test puts them under their
 * digests. By leaving one out a test chooses the step at which the repair stops. The steps run in
 * a fixed order, Direct3D 12, SDL3, XeSS, then FidelityFX, and what earlier steps put stays when a
 * later one fails. As in the checks, the catalog or the tag selects the route.
 */
#include "runtime/providers_repair.hpp"

#include <gtest/gtest.h>

#include "net/clients.hpp"
#include "releases/catalog.hpp"
#include "runtime/nvidia_pack.hpp"
#include "runtime/providers.hpp"
#include "runtime/providers_cache.hpp"
#include "support/data_folder.hpp"
#include "support/nvidia_fixtures.hpp"
#include "support/runtime_fixtures.hpp"
#include "support/test_forge.hpp"
#include "support/test_links.hpp"
#include "tasks/operation_flags.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::ZipEntry;

// Held as a std::string so that the expected messages can be joined to it with +.
const std::string kReinstall(kReinstallText);
const std::string kD3d12Library = "D3D12Core.dll 1.620.2";

// A command's answer, its failure text marked, so that a failing check shows it.
Json shown(const Result<Json>& answer) {
  return answer ? *answer : Json("error: " + answer.error());
}

// The content of the XeSS, SDL3 and FidelityFX files. The NVIDIA files have their own in
// NvidiaFixture::content_of, and D3D12Core.dll has kD3d12Library.
std::string content_of(const std::string& target) { return "content of " + target; }

// Every provider file gets a content of its own; the archives and the package hold them. The
// NVIDIA files are those of the fixture's pack, the one the forge serves.
RuntimePins repair_pins(const test::NvidiaFixture& nvidia, const std::string& d3d12_package) {
  // The XeSS and SDL3 archive digests are not set yet. The archives are built from the file lists
  // in these pins, so RepairSources adds their digests afterwards.
  RuntimePins pins = nvidia.pins;
  pins.d3d12_repair_package_sha256 = sha256_hex(d3d12_package);
  pins.d3d12_repair_library_sha256 = sha256_hex(kD3d12Library);
  for (auto* files : {&pins.xess_files, &pins.sdl3_files, &pins.fidelityfx_files}) {
    for (ProviderFile& file : *files) file.sha256 = sha256_hex(content_of(file.target));
  }
  return pins;
}

// An entry lies in the archive under its source path, while its content is named after the target.
// A file unpacked to the wrong target therefore shows by its content.
std::string archive_of(const std::vector<ProviderFile>& files) {
  std::vector<ZipEntry> entries;
  for (const ProviderFile& file : files) {
    entries.push_back(ZipEntry::file(file.source, content_of(file.target)));
  }
  return test::zip_bytes(entries);
}

// The pins above with the NVIDIA pack and the two archives they describe.
struct RepairSources {
  // Must stay above pins: members are built in the order of declaration, and the initialiser of
  // pins reads nvidia.
  test::NvidiaFixture nvidia = test::NvidiaFixture::make();
  RuntimePins pins;
  std::string xess;
  std::string sdl3;
  explicit RepairSources(const std::string& d3d12_package)
      : pins(repair_pins(nvidia, d3d12_package)) {
    // Build the archives first, then pin their digests. The file digests inside pins are complete
    // by now, and the archives depend on the file lists alone.
    xess = archive_of(pins.xess_files);
    sdl3 = archive_of(pins.sdl3_files);
    pins.xess_archive_sha256 = sha256_hex(xess);
    pins.sdl3_archive_sha256 = sha256_hex(sdl3);
  }
};

// Starts each test with the network sources served and Visual C++ present, but with an empty
// downloads folder. A test calls the cache helpers for the providers it wants the repair to find.
class RuntimeRepair : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_remote_catalog_for_tests();
    // This flag and the catalog live outside the fixture, so both are reset before and after each
    // test.
    operation_flags().prepare_running = 0;
    test::put_gallery_package(forge_, "1.620.2", d3d12_package_);
    sources_.nvidia.publish(forge_);
    // The Visual C++ runtime is in the system folder.
    data_.fakes.env.vars["SystemRoot"] = (data_.temp.path() / "Windows").string();
    // Without these three, runtime_needs_repair would still answer true after a complete repair,
    // and the tests could not use it to confirm one.
    for (const char* name : {"msvcp140.dll", "vcruntime140.dll", "vcruntime140_1.dll"}) {
      DataFolder::write_file(data_.temp.path() / "Windows" / "System32" / name, "library");
    }
  }
  void TearDown() override {
    reset_remote_catalog_for_tests();
    operation_flags().prepare_running = 0;
  }

  fs::path version(const std::string& tag) { return data_.install_version(tag, "# script\n"); }
  // The name is the digest of the bytes, which is where the repair looks for a pinned archive or
  // file.
  void cache(const std::string& bytes) const {
    DataFolder::write_file(data_.launcher_dir() / "downloads" / sha256_hex(bytes), bytes);
  }
  void cache_xess() const { cache(sources_.xess); }
  void cache_sdl3() const { cache(sources_.sdl3); }
  void cache_fidelityfx() const {
    // FidelityFX has no archive here: its files are cached one by one, each under its own digest.
    for (const ProviderFile& file : runtime_pins().fidelityfx_files) cache(content_of(file.target));
  }
  void cache_all() const {
    cache_xess();
    cache_sdl3();
    cache_fidelityfx();
  }
  // Empty for a success, else the failure's text.
  static std::string repair(const std::string& tag, const fs::path& folder,
                            const std::string& vendor) {
    auto client = download_client();
    if (!client) return client.error();
    const Status done = repair_runtime_providers(**client, tag, folder, vendor);
    return done ? std::string() : done.error();
  }
  static std::optional<std::string> file(const fs::path& folder, const std::string& relative) {
    return DataFolder::read_file(folder / relative);
  }
  static bool sound(const fs::path& folder, const std::string& relative) {
    // A file that is not there gives an empty optional, which equals no string, so missing and
    // damaged both count as unsound.
    const auto content = file(folder, relative);
    return relative == "D3D12/D3D12Core.dll" ? content == kD3d12Library
                                             : content == content_of(relative);
  }
  int gallery_requests() const {
    return forge_.request_count(test::gallery_package_path("1.620.2"));
  }

  DataFolder data_;
  test::TestForge forge_;
  test::ForgeServices net_{data_.fakes.services(), forge_.overrides()};
  // The next three build on each other: the package gives sources_ its digest, and pins_ takes the
  // finished pins from sources_. Reordering them would read a member before it is built.
  std::string d3d12_package_ = test::d3d12_package(kD3d12Library);
  RepairSources sources_{d3d12_package_};
  ScopedRuntimePins pins_{sources_.pins};
};

// What a full AMD repair puts: the eight files of the built-in table and two licences,
// SDL3-LICENSE.txt and xess/LICENSE.txt, which the table does not hold.
const std::vector<std::string> kAmdFiles = {"D3D12/D3D12Core.dll",
                                            "SDL3.dll",
                                            "SDL3-LICENSE.txt",
                                            "xess/libxess.dll",
                                            "xess/libxess_fg.dll",
                                            "xess/libxell.dll",
                                            "xess/LICENSE.txt",
                                            "fsr/amd_fidelityfx_loader_dx12.dll",
                                            "fsr/amd_fidelityfx_upscaler_dx12.dll",
                                            "fsr/amd_fidelityfx_framegeneration_dx12.dll"};

TEST_F(RuntimeRepair, NewerVersionRouteRestoresEveryFileFromItsSource) {
  cache_all();
  const fs::path folder = version("v2.6.0");
  EXPECT_TRUE(runtime_needs_repair("v2.6.0", folder, "AMD"));
  ASSERT_EQ(repair("v2.6.0", folder, "AMD"), "");
  for (const std::string& relative : kAmdFiles) EXPECT_TRUE(sound(folder, relative)) << relative;
  EXPECT_FALSE(fs::exists(folder / "streamline"));
  EXPECT_FALSE(runtime_needs_repair("v2.6.0", folder, "AMD"));
  // A second repair finds everything in place and downloads nothing.
  ASSERT_EQ(repair("v2.6.0", folder, "AMD"), "");
  // One request for two repairs: the second found D3D12Core.dll sound and did not ask for the
  // package.
  EXPECT_EQ(gallery_requests(), 1);
}

TEST_F(RuntimeRepair, NewerVersionRouteOnNvidiaPutsTheNvidiaFilesInsteadOfFidelityFx) {
  // FidelityFX is left out of the cache on purpose. If this route asked for it, the repair would
  // fail with the reinstall text.
  cache_xess();
  cache_sdl3();
  const fs::path folder = version("v2.6.0");
  ASSERT_EQ(repair("v2.6.0", folder, "NVIDIA"), "");
  EXPECT_FALSE(fs::exists(folder / "fsr"));
  for (const NvidiaPackFile& row : nvidia_pack_files()) {
    EXPECT_EQ(file(folder, row.target), test::NvidiaFixture::content_of(row.target));
  }
  EXPECT_FALSE(runtime_needs_repair("v2.6.0", folder, "NVIDIA"));

  // A damaged library of the right size is found by its digest and replaced.
  const std::string damaged(test::NvidiaFixture::content_of("streamline/sl.dlss.dll").size(), 'x');
  DataFolder::write_file(folder / "streamline" / "sl.dlss.dll", damaged);
  ASSERT_EQ(repair("v2.6.0", folder, "NVIDIA"), "");
  EXPECT_EQ(file(folder, "streamline/sl.dlss.dll"),
            test::NvidiaFixture::content_of("streamline/sl.dlss.dll"));

  // When the NVIDIA step fails its text is the answer, and the damaged file is still there.
  DataFolder::write_file(folder / "streamline" / "sl.dlss.dll", damaged);
  // A running process of this name counts as the game being open, and the NVIDIA step then refuses
  // to touch the folder.
  data_.fakes.processes.set({{77, "pellmar-amd.exe"}});
  EXPECT_EQ(repair("v2.6.0", folder, "NVIDIA"),
            "close the game (or wait for the preparation) before installing or removing a "
            "version");
  EXPECT_EQ(file(folder, "streamline/sl.dlss.dll"), damaged);
}

TEST_F(RuntimeRepair, ADamagedFileWithoutAReplacementStaysWhereItIs) {
  const fs::path folder = version("v2.6.0");
  DataFolder::write_file(folder / "SDL3.dll", "damaged SDL3");
  // Nothing is cached, so SDL3 is the first step without a source. The answer carries the
  // provider's name before the common text.
  EXPECT_EQ(repair("v2.6.0", folder, "AMD"), "SDL3: " + kReinstall);
  EXPECT_EQ(file(folder, "SDL3.dll"), "damaged SDL3");
  // The Direct3D 12 work done before the failing step stays.
  EXPECT_TRUE(sound(folder, "D3D12/D3D12Core.dll"));

  // With the archive at hand the damaged file is replaced.
  cache_all();
  ASSERT_EQ(repair("v2.6.0", folder, "AMD"), "");
  EXPECT_TRUE(sound(folder, "SDL3.dll"));
}

TEST_F(RuntimeRepair, EachStepStopsTheRepairWithItsOwnText) {
  const fs::path folder = version("v2.6.0");
  // Each archive cached moves the failure one step on: with SDL3 alone the repair stops at XeSS,
  // with XeSS added it stops at FidelityFX.
  cache_sdl3();
  EXPECT_EQ(repair("v2.6.0", folder, "AMD"), "Intel XeSS: " + kReinstall);
  EXPECT_TRUE(sound(folder, "SDL3.dll"));
  EXPECT_FALSE(fs::exists(folder / "xess"));
  cache_xess();
  EXPECT_EQ(repair("v2.6.0", folder, "AMD"), "amd_fidelityfx_loader_dx12.dll: " + kReinstall);
  EXPECT_TRUE(sound(folder, "xess/libxell.dll"));

  // A XeSS archive whose entry is not the pinned file.
  fs::remove(folder / "xess" / "libxell.dll");
  std::vector<ZipEntry> entries;
  for (const ProviderFile& f : runtime_pins().xess_files) {
    entries.push_back(
        ZipEntry::file(f.source, f.source == "bin/libxell.dll" ? "other" : content_of(f.target)));
  }
  const std::string other_archive = test::zip_bytes(entries);
  RuntimePins pins = runtime_pins();
  // The altered archive must match its pin, or it would be refused before its entries are looked
  // at. The file pins stay as they were, so libxell.dll is what fails, named by its path inside
  // the archive.
  pins.xess_archive_sha256 = sha256_hex(other_archive);
  ScopedRuntimePins scoped(pins);
  cache(other_archive);
  EXPECT_EQ(repair("v2.6.0", folder, "AMD"),
            "Intel XeSS: bin/libxell.dll is not the expected file: nothing was installed");
}

TEST_F(RuntimeRepair, OnlyTheMissingFilesOfAProviderArePut) {
  cache_all();
  const fs::path folder = version("v2.6.0");
  ASSERT_EQ(repair("v2.6.0", folder, "AMD"), "");
  // SDL3.dll there, its licence missing: the licence is not looked at.
  fs::remove(folder / "SDL3-LICENSE.txt");
  ASSERT_EQ(repair("v2.6.0", folder, "AMD"), "");
  EXPECT_FALSE(fs::exists(folder / "SDL3-LICENSE.txt"));
  // SDL3.dll missing, a licence of the player's own there: only SDL3.dll comes back.
  fs::remove(folder / "SDL3.dll");
  // This time the step does run, and it still leaves a licence that is already there, whatever its
  // content.
  DataFolder::write_file(folder / "SDL3-LICENSE.txt", "kept");
  ASSERT_EQ(repair("v2.6.0", folder, "AMD"), "");
  EXPECT_TRUE(sound(folder, "SDL3.dll"));
  EXPECT_EQ(file(folder, "SDL3-LICENSE.txt"), "kept");
  // The XeSS licence alone missing: the archive is read and only the licence is put.
  fs::remove(folder / "xess" / "LICENSE.txt");
  // Taken before the repair: an unchanged write time afterwards shows that the library was not
  // rewritten, which its content alone could not show.
  const auto written = fs::last_write_time(folder / "xess" / "libxess.dll");
  ASSERT_EQ(repair("v2.6.0", folder, "AMD"), "");
  EXPECT_TRUE(sound(folder, "xess/LICENSE.txt"));
  EXPECT_EQ(fs::last_write_time(folder / "xess" / "libxess.dll"), written);
}

TEST_F(RuntimeRepair, OlderVersionRouteTakesFidelityFxAndDirect3d12Only) {
  cache_all();
  const fs::path folder = version("v2.1.0");
  // With the variable gone the Visual C++ files of the fixture are out of reach; the repair must
  // succeed without them.
  data_.fakes.env.vars.erase("SystemRoot");  // no Visual C++ work is done
  // The vendor is NVIDIA, yet FidelityFX is put and no NVIDIA folder appears: on this route the
  // vendor does not change the set.
  ASSERT_EQ(repair("v2.1.0", folder, "NVIDIA"), "");
  EXPECT_TRUE(sound(folder, "fsr/amd_fidelityfx_loader_dx12.dll"));
  EXPECT_TRUE(sound(folder, "D3D12/D3D12Core.dll"));
  for (const char* absent : {"SDL3.dll", "xess", "streamline", "dlss"}) {
    EXPECT_FALSE(fs::exists(folder / absent)) << absent;
  }
  // A damaged library there is left untouched.
  DataFolder::write_file(folder / "fsr" / "amd_fidelityfx_loader_dx12.dll", "damaged");
  ASSERT_EQ(repair("v2.1.0", folder, "AMD"), "");
  EXPECT_EQ(file(folder, "fsr/amd_fidelityfx_loader_dx12.dll"), "damaged");
}

TEST_F(RuntimeRepair, CatalogRouteIgnoresAFailingNvidiaStep) {
  const fs::path folder = version("v2.7.0");
  // The catalog's list below names this one file with this digest, so no listed file is left to
  // restore.
  DataFolder::write_file(folder / "SDL3.dll", "sdl3 of the archive");
  const Json entry = {
      {"tag", "v2.7.0"},
      {"name", "v2.7.0"},
      {"zip_name", "engine-v2.7.0.zip"},
      {"zip_sha256", sha256_hex("archive")},
      {"zip_size", 7},
      {"parts",
       Json::array(
           {{{"name", "engine-v2.7.0.zip.001"}, {"size", 7}, {"sha256", sha256_hex("archive")}}})},
      {"runtime_files",
       Json::array({{{"path", "SDL3.dll"}, {"sha256", sha256_hex("sdl3 of the archive")}}})}};
  test::publish_engine_catalog(forge_, Json::array({entry}));
  // Makes sure the entry is known before the repair runs. Without it the tag would choose the
  // route, where a failing NVIDIA step is the answer.
  ASSERT_TRUE(catalog_engine_for_tag("v2.7.0"));
  DataFolder::write_file(folder / "dlss" / "nvngx_dlss.dll", "damaged");
  data_.fakes.processes.set({{77, "pellmar-amd.exe"}});
  // The running game blocks the NVIDIA step, but the repair reports success. The damaged file
  // below shows that the step did not do its work.
  ASSERT_EQ(repair("v2.7.0", folder, "NVIDIA"), "");
  EXPECT_EQ(file(folder, "dlss/nvngx_dlss.dll"), "damaged");
  // With the game closed the NVIDIA files come in.
  data_.fakes.processes.set({});
  ASSERT_EQ(repair("v2.7.0", folder, "NVIDIA"), "");
  EXPECT_TRUE(nvidia_pack_verified(folder));
}

TEST_F(RuntimeRepair, ALinkBelowTheVersionFolderIsNotWrittenThrough) {
  cache_all();
  const fs::path folder = version("v2.6.0");
  const fs::path elsewhere = data_.temp.path() / "elsewhere";
  fs::create_directories(elsewhere);
  // The link takes the place of the folder the last step writes to. The cache is complete, so the
  // link is the one reason to stop.
  PM_TEST_FOLDER_LINK(elsewhere, folder / "fsr");
  EXPECT_EQ(repair("v2.6.0", folder, "AMD"), "Unexpected link: fsr/amd_fidelityfx_loader_dx12.dll");
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(RuntimeRepair, StaleFilesAreTheDamagedOnesThatAreThere) {
  const fs::path folder = version("v2.6.0");
  // One sound file, one damaged and one replaced by a folder. The last two are stale; the sound
  // file is not, and neither are the table's files that are absent.
  DataFolder::write_file(folder / "SDL3.dll", content_of("SDL3.dll"));
  DataFolder::write_file(folder / "xess" / "libxess.dll", "damaged");
  fs::create_directories(folder / "D3D12" / "D3D12Core.dll");
  EXPECT_EQ(stale_runtime_files(folder, "AMD"),
            (StaleFiles{"D3D12/D3D12Core.dll", "xess/libxess.dll"}));
}

// Adds what the commands need to the repair fixture: a PowerShell on the fake PATH. The base SetUp
// has to run first, because the commands use the same served sources and system folder.
class RuntimeCommands : public RuntimeRepair {
 protected:
  void SetUp() override {
    RuntimeRepair::SetUp();
    test::put_pwsh_on_path(data_.fakes.env, data_.temp.path() / "bin");
    set_runtime_repair_test(nullptr);
  }
};

TEST_F(RuntimeCommands, RepairRuntimeAnswersWhetherARepairRan) {
  cache_all();
  const fs::path folder = version("v2.6.0");
  // True means that a repair ran, false that none was needed. The second call finds the files put
  // by the first.
  EXPECT_EQ(shown(test::call_command("repair_runtime", {{"tag", "v2.6.0"}})), Json(true));
  EXPECT_TRUE(sound(folder, "SDL3.dll"));
  EXPECT_EQ(shown(test::call_command("repair_runtime", {{"tag", "v2.6.0"}})), Json(false));
  // Below v2.2.0 and not v2.0.0: never examined.
  version("v2.1.0");
  // This folder has no runtime files at all, and the answer is still false. An unknown tag is an
  // error instead.
  EXPECT_EQ(shown(test::call_command("repair_runtime", {{"tag", "v2.1.0"}})), Json(false));
  EXPECT_EQ(shown(test::call_command("repair_runtime", {{"tag", "v2.9.0"}})),
            Json("error: this version is not installed"));
}

TEST_F(RuntimeCommands, InstallProvider) {
  cache_all();
  const fs::path folder = version("v2.6.0");
  const auto provider = [](const std::string& tag, const std::string& which) {
    return shown(test::call_command("install_provider", {{"tag", tag}, {"which", which}}));
  };
  // "dlss" is no known library either, but the missing version is reported first, so the version
  // is checked before the name.
  EXPECT_EQ(provider("v2.9.0", "dlss"),
            Json("error: " + std::string("this version is not installed")));
  EXPECT_EQ(provider("v2.6.0", "dlss"), Json("error: " + std::string("unknown library")));
  // The name is compared by exact case: "FSR" is refused and "fsr" accepted.
  EXPECT_EQ(provider("v2.6.0", "FSR"), Json("error: " + std::string("unknown library")));
  EXPECT_EQ(provider("v2.6.0", "fsr"), Json(nullptr));
  EXPECT_TRUE(sound(folder, "fsr/amd_fidelityfx_upscaler_dx12.dll"));

  // The FidelityFX files are in the cache here too, but for this version the command does not take
  // them from there and asks for a reinstall.
  version("v2.1.0");
  EXPECT_EQ(
      provider("v2.1.0", "fsr"),
      Json("error: " +
           std::string("AMD's FSR files are missing from this version's folder: uninstall it and "
                       "install it again")));
  const fs::path old = version("v0.1.0");
  EXPECT_EQ(provider("v0.1.0", "fsr"),
            Json("error: " + std::string("this version has no AMD SDK installer")));
  // With the script in place the command gets further: the answer changes from "no installer" to
  // the reinstall text, led by a tab and the provider's name.
  DataFolder::write_file(old / "scripts" / "INSTALL_AMD_FSR.ps1", "# installer\n");
  EXPECT_EQ(provider("v0.1.0", "fsr"), Json("error: " + std::string("\tAMD FSR: " + kReinstall)));
  // With PATH gone no PowerShell can be found, and that is reported in place of the reinstall
  // text.
  data_.fakes.env.vars.erase("PATH");
  EXPECT_EQ(provider("v0.1.0", "fsr"), Json("error: " + std::string("PowerShell 7 is required")));
  // None of the three failures left an fsr folder behind.
  EXPECT_FALSE(fs::exists(old / "fsr"));
}

}  // namespace
}  // namespace pm
