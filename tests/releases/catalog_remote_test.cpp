/*
 * Runs the fetch of the remote engine catalog against a fake forge and a fake clock, then checks
 * which engines are listed. A test serves a release record and its assets, starts a fetch, and
 * compares the text on stderr, the resulting tags or the number of requests made. An accepted
 * catalog adds its entries to the built-in ones, while a refused one prints a line and leaves the
 * list as it was. The fetched entries outlive a single test object, so the fixture resets them
 * before and after each test.
 */
#include <gtest/gtest.h>

#include "net/forge.hpp"
#include "releases/catalog.hpp"
#include "support/fakes.hpp"
#include "support/test_forge.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

using test::Reply;
using test::TestForge;

// Builds a catalog with two engines, one under the given tag and a copy that differs only in tag
// and name. The digests are merely well formed, as no ZIP is fetched here, but zip_size has to
// equal the size of the single part or the parser would refuse the entry.
std::string published_catalog(const std::string& tag) {
  std::string zip = "engine-" + tag + ".zip";
  Json e = {
      {"tag", tag},
      {"name", "Published"},
      {"zip_name", zip},
      {"zip_sha256", std::string(64, 'a')},
      {"zip_size", 4},
      {"parts",
       Json::array({{{"name", zip + ".001"}, {"size", 4}, {"sha256", std::string(64, 'b')}}})}};
  Json other = e;
  other["tag"] = "v2.4.0";  // a built-in tag: never replaces the built-in entry
  other["name"] = "Impostor";
  return Json({{"schema", 1}, {"engines", Json::array({e, other})}}).dump();
}

class RemoteCatalogTest : public ::testing::Test {
 protected:
  test::FakeServices fakes;
  TestForge forge;
  // Uses both members above, so it must stay declared after them: members are built in this order
  // and destroyed in reverse, which ends the override while fakes and forge still exist.
  test::ForgeServices scope{fakes.services(), forge.overrides()};
  const std::string tag_path = TestForge::api_path() + "/releases/tags/engine-catalog";

  void SetUp() override { reset_remote_catalog_for_tests(); }
  void TearDown() override { reset_remote_catalog_for_tests(); }

  // Publishes a catalog with its digest in the asset record or in a digest file.
  void publish(const std::string& catalog, std::optional<std::string> digest_field,
               std::optional<std::string> digest_file = std::nullopt, std::uint64_t declared = 0) {
    Json assets = Json::array();
    // A declared size of 0 stands for the true size of the text. A test that wants a record with
    // size 0 therefore has to build the record itself.
    assets.push_back(TestForge::asset_json("engine-catalog", "catalog.json",
                                           declared ? declared : catalog.size(), digest_field));
    if (digest_file) {
      assets.push_back(
          TestForge::asset_json("engine-catalog", "catalog.json.sha256", digest_file->size()));
      forge.put_asset("engine-catalog", "catalog.json.sha256", *digest_file);
    }
    forge.serve(tag_path, Reply::ok(TestForge::release_json("engine-catalog", assets).dump()));
    forge.put_asset("engine-catalog", "catalog.json", catalog);
  }

  // Keeps the order of catalog_engines(), so comparing the result checks the sorting as well as
  // the content.
  std::vector<std::string> tags() {
    std::vector<std::string> out;
    for (const Engine& e : catalog_engines()) out.push_back(e.tag);
    return out;
  }

  // Fetches once and returns what was printed to stderr. That text is how the tests tell the
  // outcomes apart: empty for an accepted catalog, a message for a refused or failed one.
  std::string fetch_error() {
    testing::internal::CaptureStderr();
    fetch_remote_catalog();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(RemoteCatalogTest, AddsNewVersionsNewestFirstAndNeverReplacesBuiltInOnes) {
  std::string catalog = published_catalog("v2.4.5");
  publish(catalog, "sha256:" + sha256_hex(catalog));
  EXPECT_EQ(fetch_error(), "");
  // v2.4.5 belongs between the two built-in versions, so simply appending or prepending it would
  // fail here. The second v2.4.0 entry adds no fourth tag.
  EXPECT_EQ(tags(), (std::vector<std::string>{"v2.5.0", "v2.4.5", "v2.4.0"}));
  EXPECT_EQ(catalog_engine_for_tag("v2.4.0")->name, "PEllmar Morva V2.4.0");
  // Tags are looked up with case: v2.4.5 is listed, yet V2.4.5 finds nothing.
  EXPECT_FALSE(catalog_engine_for_tag("V2.4.5"));

  // A later failing fetch keeps the published entries.
  forge.serve(tag_path, Reply::status_only(503));
  EXPECT_NE(fetch_error().find("HTTP status server error (503 Service Unavailable)"),
            std::string::npos);
  EXPECT_EQ(tags().size(), 3u);
}

TEST_F(RemoteCatalogTest, TheDigestFileIsUsedWhenTheAssetHasNone) {
  std::string catalog = published_catalog("v2.6.0");
  // An empty digest in the asset record counts as none, not as a malformed one. The file text has
  // the form of a checksum line: digits, a space, an asterisk, the name and a CRLF.
  publish(catalog, std::string(""), sha256_hex(catalog) + " *catalog.json\r\n");
  EXPECT_EQ(fetch_error(), "");
  EXPECT_EQ(tags().front(), "v2.6.0");
}

TEST_F(RemoteCatalogTest, RefusedCatalogsLeaveTheBuiltInList) {
  const std::string catalog = published_catalog("v2.6.0");
  const std::string good = "sha256:" + sha256_hex(catalog);
  const std::string line_end = "; using the one inside the launcher\n";
  // The message is only the middle of the printed line; the loop adds the common prefix and
  // line_end.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string message;
  };
  // Each arrange serves tag_path anew, so the cases can share one forge without a reset. The
  // 63-digit case also offers a good digest file, which shows that a malformed digest in the
  // record is an error and no reason to fall back to the file. A size declared one byte too small
  // makes the download oversized, while one byte too large leaves it short.
  const std::vector<Case> cases = {
      {"wrong digest", [&] { publish(catalog, "sha256:" + std::string(64, '0')); },
       "the catalog does not match its SHA-256"},
      {"digest of 63 digits",
       [&] { publish(catalog, "sha256:" + std::string(63, '0'), sha256_hex(catalog)); },
       "an invalid digest was given for the catalog"},
      {"declared one byte more", [&] { publish(catalog, good, std::nullopt, catalog.size() + 1); },
       "the catalog has an unexpected size"},
      {"declared one byte less", [&] { publish(catalog, good, std::nullopt, catalog.size() - 1); },
       "oversized catalog.json"},
      {"declared too big", [&] { publish(catalog, good, std::nullopt, kCatalogByteLimit + 1); },
       "the catalog has an unexpected size"},
      {"duplicate asset",
       [&] {
         // Either record would be accepted alone; having two of the same name is what gets
         // refused.
         Json assets = Json::array(
             {TestForge::asset_json("engine-catalog", "catalog.json", catalog.size(), good),
              TestForge::asset_json("engine-catalog", "catalog.json", catalog.size(), good)});
         forge.serve(tag_path, Reply::ok(TestForge::release_json("engine-catalog", assets).dump()));
       },
       "unexpected catalog.json"},
      {"foreign address",
       [&] {
         Json asset = TestForge::asset_json("engine-catalog", "catalog.json", catalog.size(), good);
         // Size and digest stay right, so the address is the only thing that can cause the
         // refusal.
         asset["browser_download_url"] = "https://cdn.example.test/catalog.json";
         forge.serve(
             tag_path,
             Reply::ok(TestForge::release_json("engine-catalog", Json::array({asset})).dump()));
       },
       "unexpected catalog.json"},
      {"draft",
       [&] {
         Json asset = TestForge::asset_json("engine-catalog", "catalog.json", catalog.size(), good);
         // The final true marks the release as a draft; its asset would otherwise be accepted.
         forge.serve(
             tag_path,
             Reply::ok(
                 TestForge::release_json("engine-catalog", Json::array({asset}), true).dump()));
       },
       "not the catalog release"},
      {"no digest at all", [&] { publish(catalog, std::nullopt); },
       "the catalog release has no catalog.json.sha256"},
      {"bad digest file",
       [&] { publish(catalog, std::nullopt, sha256_hex(catalog) + " catalog.json"); },
       "invalid catalog SHA-256 file"},
      {"unreadable release", [&] { forge.serve(tag_path, Reply::ok("{}")); },
       "error decoding response body"},
  };
  for (const auto& c : cases) {
    c.arrange();
    EXPECT_EQ(fetch_error(), "engine catalog: " + c.message + line_end) << c.what;
    EXPECT_EQ(tags(), (std::vector<std::string>{"v2.5.0", "v2.4.0"})) << c.what;
  }
}

TEST_F(RemoteCatalogTest, DeclaredSizesAreCheckedBeforeAnyDownload) {
  const std::string catalog = published_catalog("v2.6.0");
  const std::string catalog_path =
      TestForge::repo_path() + "/releases/download/engine-catalog/catalog.json";
  const std::string digest_path = catalog_path + ".sha256";
  const std::string digest_text = sha256_hex(catalog);
  // Both assets can really be downloaded, so the zero request counts further down show that the
  // declared sizes stopped the fetch.
  forge.put_asset("engine-catalog", "catalog.json", catalog);
  forge.put_asset("engine-catalog", "catalog.json.sha256", digest_text);
  // Declares sizes that need not match the stored bytes, and passes a catalog size of 0 on as 0,
  // which publish cannot do. The catalog asset carries no digest, so the digest file is needed and
  // its size matters.
  auto release = [&](std::uint64_t catalog_size, std::optional<std::uint64_t> digest_size) {
    Json assets =
        Json::array({TestForge::asset_json("engine-catalog", "catalog.json", catalog_size)});
    if (digest_size) {
      assets.push_back(
          TestForge::asset_json("engine-catalog", "catalog.json.sha256", *digest_size));
    }
    forge.serve(tag_path, Reply::ok(TestForge::release_json("engine-catalog", assets).dump()));
  };
  const std::string line_end = "; using the one inside the launcher\n";
  struct Case {
    std::uint64_t catalog_size;
    std::uint64_t digest_size;
    std::string message;
  };
  // Each row has one wrong size. A digest file needs at least its 64 digits, so 63 is one too few,
  // and 129 is refused as too long.
  for (const Case& c : std::vector<Case>{
           {0, 64, "the catalog has an unexpected size"},
           {kCatalogByteLimit + 1, 64, "the catalog has an unexpected size"},
           {catalog.size(), 63, "the catalog's SHA-256 file has an unexpected size"},
           {catalog.size(), 129, "the catalog's SHA-256 file has an unexpected size"}}) {
    release(c.catalog_size, c.digest_size);
    EXPECT_EQ(fetch_error(), "engine catalog: " + c.message + line_end)
        << c.catalog_size << " " << c.digest_size;
  }
  EXPECT_EQ(forge.request_count(catalog_path), 0);
  EXPECT_EQ(forge.request_count(digest_path), 0);

  // A release marked as a pre-release is still the catalog release.
  Json assets = Json::array({TestForge::asset_json("engine-catalog", "catalog.json", catalog.size(),
                                                   "sha256:" + sha256_hex(catalog))});
  Json pre = TestForge::release_json("engine-catalog", assets);
  pre["prerelease"] = true;
  forge.serve(tag_path, Reply::ok(pre.dump()));
  EXPECT_EQ(fetch_error(), "");
  EXPECT_EQ(tags().front(), "v2.6.0");
}

TEST_F(RemoteCatalogTest, ACatalogOfTheGreatestSizeIsRead) {
  std::string catalog = published_catalog("v2.6.0");
  // JSON allows white space after the document, so the spaces bring the text to exactly
  // kCatalogByteLimit without changing its meaning. The digest must be taken after this step.
  catalog += std::string(kCatalogByteLimit - catalog.size(), ' ');
  publish(catalog, "sha256:" + sha256_hex(catalog));
  EXPECT_EQ(fetch_error(), "");
  EXPECT_EQ(tags().front(), "v2.6.0");

  // Any other download address is refused, a query string included.
  reset_remote_catalog_for_tests();
  Json asset = TestForge::asset_json("engine-catalog", "catalog.json", catalog.size(),
                                     "sha256:" + sha256_hex(catalog));
  asset["browser_download_url"] = asset["browser_download_url"].get<std::string>() + "?x=1";
  forge.serve(tag_path,
              Reply::ok(TestForge::release_json("engine-catalog", Json::array({asset})).dump()));
  EXPECT_EQ(fetch_error(),
            "engine catalog: unexpected catalog.json; using the one inside the launcher\n");
}

TEST_F(RemoteCatalogTest, ARefreshWithinTwoMinutesOfTheLastAttemptAsksNothing) {
  forge.serve(tag_path, Reply::status_only(404));
  // Every attempt ends in a 404 and prints a message; capturing keeps those out of the test
  // output.
  testing::internal::CaptureStderr();
  refresh_remote_catalog();
  EXPECT_EQ(forge.request_count(tag_path), 1);
  fakes.clock.advance(std::chrono::seconds(10));
  refresh_remote_catalog();
  EXPECT_EQ(forge.request_count(tag_path), 1);  // a failed attempt counts too
  // 10 + 109 makes 119 seconds since the first attempt, one short of the two minutes.
  fakes.clock.advance(std::chrono::seconds(109));
  refresh_remote_catalog();
  EXPECT_EQ(forge.request_count(tag_path), 1);
  // At exactly 120 seconds a request goes out again. The skipped refreshes did not restart the
  // wait, or this one would be skipped too.
  fakes.clock.advance(std::chrono::seconds(1));
  refresh_remote_catalog();
  EXPECT_EQ(forge.request_count(tag_path), 2);
  fetch_remote_catalog();  // forced
  EXPECT_EQ(forge.request_count(tag_path), 3);
  testing::internal::GetCapturedStderr();
}

TEST(CatalogSha256File, AcceptedAndRefusedForms) {
  const std::string d(64, 'e');
  const std::string upper(64, 'E');
  // Either case of hex digits is accepted and comes back in lower case. One line ending may
  // follow, and a file name must be set off by two characters: two spaces, or a space and an
  // asterisk.
  for (std::string ok :
       {d, d + "\n", d + "\r\n", upper, d + "  catalog.json", d + " *catalog.json\r\n"}) {
    EXPECT_EQ(parse_catalog_sha256_file(ok), d) << ok;
  }
  // The refusals cover 63 digits, a single space before the name, a second newline, a space after
  // the name, a digit that is not hex, a byte outside ASCII, and 64 + 65 = 129 bytes in all.
  for (std::string bad : {d.substr(1), d + " catalog.json", d + "\n\n", d + "  catalog.json ",
                          "g" + d.substr(1), d + "\x80", d + std::string(65, ' ')}) {
    EXPECT_EQ(parse_catalog_sha256_file(bad),
              std::unexpected(std::string("invalid catalog SHA-256 file")))
        << bad;
  }
}

}  // namespace
}  // namespace pm
