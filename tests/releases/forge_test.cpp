/*
 * Checks the code that turns a forge's answers into release records and digests, first on plain
 * strings and then over HTTP. The readers need no set-up, so their tests run good and bad text
 * straight through them. The fetch tests put fake services and a local test forge in place first,
 * then script what that forge serves. An answer that cannot be used comes back as an error value,
 * not as an exception.
 */
#include "releases/forge.hpp"

#include <gtest/gtest.h>

#include "net/forge.hpp"
#include "support/fakes.hpp"
#include "support/test_forge.hpp"

namespace pm {
namespace {

// One bare object, so a test adds the brackets that make it a list. It has no `name`, `body`,
// `published_at` or `digest`, which lets the absent fields be checked.
const std::string kRelease =
    R"({"tag_name":"v2.0.1","prerelease":false,"draft":false,"html_url":"h","assets":[)"
    R"({"name":"a","size":5,"browser_download_url":"u"}]})";

// The test forge itself: one stopped right after its start ends at once instead of waiting
// for a server that never heard the stop.
TEST(TestForgeItself, StopsRightAfterItsStart) {
  // The forge is destroyed at the end of each round, directly after its start. The race between
  // the two depends on timing, hence the many rounds.
  for (int i = 0; i < 50; ++i) test::TestForge forge;
}

TEST(GhReleaseReading, ReadsOptionalFieldsAndRefusesBadRecords) {
  struct Case {
    std::string text;
    bool ok;
    std::string cause;  // substring of the reader's message
  };
  // A record may also be an array of exactly 8 values, so 3 and 9 are both refused. A null is
  // accepted for `name` but not for `draft`, and an unknown field such as `extra` is skipped. The
  // 200000 nested brackets must end in an error instead of using up the stack.
  const std::vector<Case> cases = {
      {"[]", true, ""},
      {" \r\n\t[" + kRelease + "] \n", true, ""},
      {R"([{"tag_name":"t","name":null,"body":null,"published_at":null,"prerelease":true,)"
       R"("draft":false,"html_url":"h","assets":[],"extra":{"deep":[1,2]}}])",
       true, ""},
      {R"([["t",null,false,false,null,null,"h",[["a",1,null,"u"]]]])", true, ""},
      {R"([{"tag_name":"t","prerelease":true,"html_url":"h","assets":[]}])", false,
       "missing field `draft`"},
      {R"([{"tag_name":"t","prerelease":true,"draft":null,"html_url":"h","assets":[]}])", false,
       "invalid type: null, expected a boolean"},
      {R"([{"tag_name":"t","tag_name":"u","prerelease":true,"draft":false,"html_url":"h","assets":[]}])",
       false, "duplicate field `tag_name`"},
      {R"([{"tag_name":"t","prerelease":true,"draft":false,"html_url":"h","assets":[)"
       R"({"name":"a","size":"5","browser_download_url":"u"}]}])",
       false, "expected u64"},
      {R"([{"tag_name":"t","prerelease":true,"draft":false,"html_url":"h","assets":[)"
       R"({"name":"a","size":-1,"browser_download_url":"u"}]}])",
       false, "expected u64"},
      {R"([{"tag_name":"t","prerelease":true,"draft":false,"html_url":"h","assets":[)"
       R"({"name":"a","size":1.5,"browser_download_url":"u"}]}])",
       false, "expected u64"},
      {R"([["t",null,false]])", false,
       "invalid length 3, expected struct GhRelease with 8 elements"},
      {R"([["t",null,false,false,null,null,"h",[],1]])", false, "invalid length 9"},
      {R"({"tag_name":"t"})", false, "expected a sequence"},
      {"[1]", false, "expected struct GhRelease"},
      {"[] x", false, "at line 1"},
      {"\xEF\xBB\xBF[]", false, "at line 1 column 1"},
      {"[" + std::string(200000, '[') + std::string(200000, ']') + "]", false,
       "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    auto read = read_gh_release_list(c.text);
    EXPECT_EQ(read.has_value(), c.ok) << c.text << (read ? "" : " -> " + read.error());
    if (!read && !c.ok) {
      EXPECT_NE(read.error().find(c.cause), std::string::npos) << read.error();
    }
  }
  auto list = read_gh_release_list("[" + kRelease + "]");
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_FALSE((*list)[0].name);
  ASSERT_EQ((*list)[0].assets.size(), 1u);
  EXPECT_EQ((*list)[0].assets[0].size, 5u);
  EXPECT_FALSE((*list)[0].assets[0].digest);
}

TEST(AssetDigest, AcceptsOnlyTheExactForm) {
  const std::string lower(64, 'a');
  const std::string upper(64, 'A');
  EXPECT_EQ(parse_asset_digest("sha256:" + upper), lower);
  EXPECT_EQ(parse_asset_digest("sha256:" + lower), lower);
  // In order: the prefix in capitals, 63 digits, 65 digits, a trailing newline, a leading space,
  // and 63 digits followed by a letter that is not hexadecimal.
  for (std::string bad :
       {"SHA256:" + lower, "sha256:" + lower.substr(1), "sha256:" + lower + "a",
        "sha256:" + lower + "\n", " sha256:" + lower, "sha256:" + lower.substr(1) + "g"}) {
    EXPECT_FALSE(parse_asset_digest(bad)) << bad;
  }
}

TEST(Sha256Txt, ReadsTheLauncherChecksumLine) {
  const std::string digits = std::string(32, 'A') + std::string(32, '0');
  const std::string lowered = std::string(32, 'a') + std::string(32, '0');
  const std::string name = "PEllmar-Morva-Launcher.exe";
  EXPECT_EQ(digest_from_sha256_txt(digits + "  " + name), lowered);
  EXPECT_EQ(digest_from_sha256_txt(digits + " *" + name + "\n"), lowered);
  EXPECT_EQ(digest_from_sha256_txt(digits + "  " + name + "\r\n"), lowered);
  // Two line ends, a tab before a longer name, a name that differs in one character or only in
  // case, a letter outside hexadecimal, and a single space without a second one or a star.
  for (std::string bad :
       {digits + "  " + name + "\n\n", digits + "\t" + name + "x",
        digits + "  PEllmar-Morva-Launcher.ex_", digits + "  pellmar-morva-launcher.exe",
        std::string(63, 'a') + "g  " + name, digits + " " + name}) {
    EXPECT_FALSE(digest_from_sha256_txt(bad)) << bad;
  }
}

class FetchReleasesTest : public ::testing::Test {
 protected:
  // The scope is built from the other two, so it has to be declared last. Members are destroyed in
  // reverse, so it also goes before the objects it was given.
  test::FakeServices fakes;
  test::TestForge forge;
  test::ForgeServices scope{fakes.services(), forge.overrides()};
};

TEST_F(FetchReleasesTest, ReadsTheListInTheForgesOrder) {
  forge.put_release(test::TestForge::release_json("v2.0.1", Json::array()));
  forge.put_release(test::TestForge::release_json(
      "v2.0.0", Json::array({test::TestForge::asset_json("v2.0.0", "x.exe", 7,
                                                         "sha256:" + std::string(64, 'b'))})));
  auto releases = fetch_releases(forge_release_source());
  ASSERT_TRUE(releases) << releases.error();
  ASSERT_EQ(releases->size(), 2u);
  EXPECT_EQ((*releases)[0].tag_name, "v2.0.1");
  EXPECT_EQ((*releases)[1].assets[0].digest, "sha256:" + std::string(64, 'b'));
  EXPECT_EQ(forge_release_source().asset_url("v2.0.0", "x.exe"),
            repository_web_address() + "/releases/download/v2.0.0/x.exe");
}

TEST_F(FetchReleasesTest, FailuresAnswerTheClientsTexts) {
  const std::string url = forge_api_base() + "/releases";
  const std::string path = test::TestForge::api_path() + "/releases";
  forge.serve(path, test::Reply::status_only(404));
  EXPECT_EQ(fetch_releases(forge_release_source()),
            std::unexpected("HTTP status client error (404 Not Found) for url (" + url + ")"));
  // A record the reader refuses and a body over the limit give the same general text: the reader's
  // own message, such as the name of the missing field, is not passed on.
  forge.serve(path, test::Reply::ok(R"([{"tag_name":"t"}])"));
  EXPECT_EQ(fetch_releases(forge_release_source()),
            std::unexpected(std::string("error decoding response body")));
  test::Reply huge;
  // One byte over the limit. The body is written on demand into the buffer handed over, so the
  // test holds no string of that size.
  huge.generated_size = kReleaseListLimit + 1;
  huge.generate = [](std::uint64_t, char* out, std::size_t n) { std::fill_n(out, n, ' '); };
  forge.serve(path, huge);
  EXPECT_EQ(fetch_releases(forge_release_source()),
            std::unexpected(std::string("error decoding response body")));
}

}  // namespace
}  // namespace pm
