/*
 * Follows Microsoft's Direct3D 12 package from the gallery to D3D12Core.dll in a version folder.
 * Two package versions are in play: 1.620.2 serves the repair, through fetch_runtime_package and
 * its cache, and 1.614.1 serves install_d3d12_provider. A package is compared with its pinned
 * digest before it is opened, and the library taken out of it with a second one. The fake forge
 * answers the requests and counts them, which lets a test tell a cached package from a downloaded
 * one and see that a refusal came before any request.
 */
#include "runtime/providers_d3d12.hpp"

#include <gtest/gtest.h>

#include "net/clients.hpp"
#include "runtime/pins.hpp"
#include "runtime/providers_cache.hpp"
#include "support/data_folder.hpp"
#include "support/runtime_fixtures.hpp"
#include "support/test_forge.hpp"
#include "support/test_links.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;
using test::Reply;

// The two contents differ, so the text found in a folder tells which package it came from.
const std::string kRepairLibrary = "D3D12Core.dll 1.620.2";
const std::string kProviderLibrary = "D3D12Core.dll 1.614.1";

// Builds both packages, pins their digests and serves them at their gallery paths. Tests of a bad
// answer replace the served reply and leave the pins alone.
class D3d12Package : public ::testing::Test {
 protected:
  void SetUp() override {
    test::put_gallery_package(forge_, "1.620.2", repair_package_);
    test::put_gallery_package(forge_, "1.614.1", provider_package_);
  }
  // Static because it runs while the fixture's members are still being built, and so takes the
  // packages as arguments. Each package gets two pins, one for the archive and one for the library
  // inside.
  static RuntimePins pins_for(const std::string& repair, const std::string& provider) {
    RuntimePins pins = shipped_runtime_pins();
    pins.d3d12_repair_package_sha256 = sha256_hex(repair);
    pins.d3d12_repair_library_sha256 = sha256_hex(kRepairLibrary);
    pins.d3d12_provider_package_sha256 = sha256_hex(provider);
    pins.d3d12_provider_library_sha256 = sha256_hex(kProviderLibrary);
    return pins;
  }
  std::unique_ptr<HttpClient> client() const { return *download_client(); }
  // Asks for the repair's package in the way the repair does, with the address and the digest that
  // belong together. A test changes the outcome through the cache or the served reply.
  Result<std::string> fetch() {
    return fetch_runtime_package(*client(), d3d12_package_address("1.620.2"),
                                 runtime_pins().d3d12_repair_package_sha256);
  }
  int gallery_requests(const std::string& version) const {
    return forge_.request_count(test::gallery_package_path(version));
  }
  // Cached packages lie here under their own SHA-256 as file name.
  fs::path downloads() const { return data_.launcher_dir() / "downloads"; }
  fs::path version() const { return data_.launcher_dir() / "versions" / "v2.6.0"; }

  DataFolder data_;
  test::TestForge forge_;
  test::ForgeServices net_{data_.fakes.services(), forge_.overrides()};
  // Both packages must be declared before pins_, which hashes them when it is built.
  std::string repair_package_ = test::d3d12_package(kRepairLibrary);
  std::string provider_package_ = test::d3d12_package(kProviderLibrary);
  ScopedRuntimePins pins_{pins_for(repair_package_, provider_package_)};
};

TEST_F(D3d12Package, TheRepairPackageComesFromTheCacheOrIsDownloadedOnceAndKept) {
  const std::string digest = runtime_pins().d3d12_repair_package_sha256;
  auto package = fetch();
  ASSERT_TRUE(package) << package.error();
  EXPECT_EQ(*package, repair_package_);
  EXPECT_EQ(gallery_requests("1.620.2"), 1);
  EXPECT_EQ(DataFolder::read_file(downloads() / digest), repair_package_);

  package = fetch();
  ASSERT_TRUE(package);
  // Still one request: the second package came from the downloads folder.
  EXPECT_EQ(gallery_requests("1.620.2"), 1);

  // The file name still promises the right digest, but the content does not have it. The cache is
  // checked by content, so the package is fetched again and the damaged copy replaced.
  DataFolder::write_file(downloads() / digest, "damaged");
  package = fetch();
  ASSERT_TRUE(package);
  EXPECT_EQ(gallery_requests("1.620.2"), 2);
  EXPECT_EQ(DataFolder::read_file(downloads() / digest), repair_package_);
}

TEST_F(D3d12Package, OnlyTheRepairsOwnPackageIsServed) {
  // Another version, plain http, and a trailing slash: the address must match exactly. The digest
  // passed below is the right one, so the address alone causes the refusal.
  const std::vector<std::string> others = {
      d3d12_package_address("1.614.1"),
      "http://www.nuget.org/api/v2/package/Microsoft.Direct3D.D3D12/1.620.2",
      d3d12_package_address("1.620.2") + "/"};
  for (const std::string& address : others) {
    const auto result = fetch_runtime_package(*client(), address, sha256_hex(repair_package_));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Reinstall V2.4.0 from the project web to restore missing files");
  }
  EXPECT_TRUE(forge_.requests().empty());
}

TEST_F(D3d12Package, WithoutADataFolderThePackageIsDownloadedAndNotKept) {
  // With no local application data there is nowhere to keep a package; the download must succeed
  // all the same and create no folder.
  data_.forget_local_app_data();
  ASSERT_TRUE(fetch());
  EXPECT_EQ(gallery_requests("1.620.2"), 1);
  EXPECT_FALSE(fs::exists(data_.local_app_data() / "PEllmarMorva"));
}

TEST_F(D3d12Package, TheRepairDownloadIsHeldToItsLimitAndItsDigest) {
  struct Case {
    std::string what;
    Reply reply;
    std::string error;
  };
  const std::string url = d3d12_package_address("1.620.2");
  const std::vector<Case> cases = {
      {"one byte over 128 MiB", test::generated_reply(kRuntimePackageLimit + 1, 'p'),
       "runtime download exceeds the size limit"},
      {"exactly 128 MiB, another package", test::generated_reply(kRuntimePackageLimit, 'p'),
       "official runtime download failed SHA-256 verification"},
      {"404", Reply::status_only(404),
       "HTTP status client error (404 Not Found) for url (" + url + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    forge_.serve(test::gallery_package_path("1.620.2"), c.reply);
    const auto result = fetch();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // A refused download leaves no trace, not even the folder, so a later fetch cannot pick it up
    // from the cache.
    EXPECT_FALSE(fs::exists(downloads()));
  }
}

TEST_F(D3d12Package, TheLibraryComesOutOnlyWhenPackageAndLibraryMatch) {
  const RuntimePins& pins = runtime_pins();
  auto library = install_agility_core(repair_package_, pins.d3d12_repair_package_sha256,
                                      pins.d3d12_repair_library_sha256);
  ASSERT_TRUE(library) << library.error();
  EXPECT_EQ(*library, kRepairLibrary);
  // The package is right and the library digest is the other version's, which shows that the
  // library is checked for itself.
  EXPECT_EQ(install_agility_core(repair_package_, pins.d3d12_repair_package_sha256,
                                 pins.d3d12_provider_library_sha256)
                .error(),
            "D3D12Core.dll is not the expected one: nothing was installed");
  EXPECT_EQ(install_agility_core(provider_package_, pins.d3d12_repair_package_sha256,
                                 pins.d3d12_repair_library_sha256)
                .error(),
            "Microsoft's package is not the expected one: nothing was installed");
  // Passing this archive's own digest gets it through the first check, so the search for the
  // library inside is what fails.
  const std::string empty = test::zip_bytes({test::ZipEntry::file("readme.txt", "x")});
  EXPECT_EQ(
      install_agility_core(empty, sha256_hex(empty), pins.d3d12_repair_library_sha256).error(),
      "specified file not found in archive");
  // A library beyond 16 MiB is cut at the limit and so is not the expected one.
  const std::string huge_library(kAgilityLibraryLimit + 1, 'd');
  const std::string huge = test::d3d12_package(huge_library);
  EXPECT_EQ(install_agility_core(huge, sha256_hex(huge), sha256_hex(huge_library)).error(),
            "D3D12Core.dll is not the expected one: nothing was installed");
}

TEST_F(D3d12Package, TheProviderInstallReplacesTheLibrary) {
  DataFolder::write_file(version() / "D3D12" / "D3D12Core.dll", "an older library");
  // A partial file under a name this install did not choose. The listing below must hold
  // D3D12Core.dll alone, so the install also clears such remains.
  DataFolder::write_file(version() / "D3D12" / "D3D12Core.dll.999999.0.part", "left by a crash");
  ASSERT_TRUE(install_d3d12_provider(version()));
  EXPECT_EQ(DataFolder::read_file(version() / "D3D12" / "D3D12Core.dll"), kProviderLibrary);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(version() / "D3D12"))
    names.push_back(utf8_of(e.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"D3D12Core.dll"});
  EXPECT_EQ(gallery_requests("1.614.1"), 1);
  // The two versions are not interchangeable: the provider install does not ask for the repair's
  // package.
  EXPECT_EQ(gallery_requests("1.620.2"), 0);
}

TEST_F(D3d12Package, TheProviderInstallRefusesWhatIsNotMicrosoftsPackage) {
  Reply teapot;
  // A status without a standard phrase, to reach the text used in its place.
  teapot.status = 599;
  struct Case {
    std::string what;
    Reply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"503", Reply::status_only(503), "NuGet answered 503 Service Unavailable"},
      {"404", Reply::status_only(404), "NuGet answered 404 Not Found"},
      {"a status without a phrase", teapot, "NuGet answered 599 <unknown status code>"},
      {"an endless answer", test::generated_reply(kRuntimePackageLimit + 1, 'p'),
       "runtime download exceeds the size limit"},
      {"another package", Reply::ok(repair_package_),
       "Microsoft's package is not the expected one: nothing was installed"},
  };
  DataFolder::write_file(version() / "D3D12" / "D3D12Core.dll", "kept");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    forge_.serve(test::gallery_package_path("1.614.1"), c.reply);
    const auto result = install_d3d12_provider(version());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // Checked after each refusal: the library in place must not be removed or replaced before the
    // new one has been verified.
    EXPECT_EQ(DataFolder::read_file(version() / "D3D12" / "D3D12Core.dll"), "kept");
  }
}

TEST_F(D3d12Package, TheProviderInstallWritesNothingThroughALink) {
  const fs::path elsewhere = data_.temp.path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(version());
  // The D3D12 folder itself is the link. Writing D3D12Core.dll below it would land in the other
  // folder, so the install refuses and names the path relative to the version.
  PM_TEST_FOLDER_LINK(elsewhere, version() / "D3D12");
  const auto result = install_d3d12_provider(version());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Unexpected link: D3D12/D3D12Core.dll");
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace pm
