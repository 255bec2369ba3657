/*
 * Checks how the latest Morva Menu release is looked up on the forge and how its zip is fetched.
 * Pure functions come first: which addresses and redirects are allowed, which version is newer,
 * and whether bytes match a size and a SHA-256. The fixture tests then send requests to a
 * TestForge, which answers by path and records what it was asked. A reply has to be served before
 * the call that needs it, and serving a path again replaces its reply, which lets the tables reuse
 * one path.
 */
#include "mods/menuremote.hpp"

#include <gtest/gtest.h>

#include "net/forge.hpp"
#include "support/data_folder.hpp"
#include "support/menu_store.hpp"
#include "support/test_forge.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

using test::Reply;
using test::TestForge;

const std::string kRepo = "/pellmar-morva/morva-menu";
// Spells the repository out again instead of using kRepo, so a change of the repository has to be
// made in both.
const std::string kReleasePath = "/api/v1/repos/pellmar-morva/morva-menu/releases/latest";
const std::string kHost = "https://" + std::string(kForgeHost);

// Gives only the path, as forge_.serve wants it; kHost goes in front for a full address. The tag
// v1 and the name x give /pellmar-morva/morva-menu/releases/download/v1/x.
std::string download_path(const std::string& tag, const std::string& name) {
  return kRepo + "/releases/download/" + tag + "/" + name;
}

std::string upper(std::string text) {
  // std::toupper is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Without a digest argument the entry still has the "digest" key, with null as its value.
Json asset(const std::string& name, std::uint64_t size, Json digest = nullptr) {
  return {{"name", name}, {"size", size}, {"digest", digest}, {"browser_download_url", "x"}};
}

Json release(const std::string& tag, Json assets) {
  return {{"tag_name", tag}, {"prerelease", false}, {"draft", false}, {"assets", assets}};
}

TEST(MenuRepoUrl, OnlyTheReleaseAnswerAndTheDownloadsOfTheRepository) {
  const std::string downloads = kHost + kRepo + "/releases/download/";
  struct Case {
    std::string url;
    bool inside;
  };
  const std::vector<Case> cases = {
      {kHost + kReleasePath, true},
      {downloads + "v1.2.0/MorvaMenu-1.2.0-pellmar.zip", true},
      {downloads + "v1.2.0/MorvaMenu-1.2.0-pellmar.zip.sha256", true},
      {downloads, true},
      {downloads + "v1.2.0/x?token=1", false},
      {kHost + kReleasePath + "?page=2", false},
      {kHost + kReleasePath + "/", false},
      {downloads + "v1.2.0/../../../other/x", false},
      {downloads + "%2e%2e/%2e%2e/other/x", false},
      {downloads + "v1.2.0%2F..%2Fx", false},
      {downloads + "v1.2.0/x%00", false},
      {downloads + "v1.2.0/x#frag", false},
      {downloads + "v1.2.0\\x", false},
      {"http://" + std::string(kForgeHost) + kReleasePath, false},
      {"HTTPS://" + std::string(kForgeHost) + kReleasePath, false},
      {"https://" + std::string(kForgeHost) + ":443" + kReleasePath, false},
      {"https://user@" + std::string(kForgeHost) + kReleasePath, false},
      {"https://evil.example" + kReleasePath, false},
      {"https://" + std::string(kForgeHost) + ".evil.example" + kReleasePath, false},
      {kHost + "/pellmar-morva/pellmar-morva/releases/download/v1/x", false},
      {kHost + "/api/v1/repos/pellmar-morva/pellmar-morva/releases/latest", false},
      {kHost, false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_menu_repo_url(c.url), c.inside) << c.url;

  const std::string inside = downloads + "v1/x";
  // The list of visited addresses includes the first request. With 1, 2 or 3 entries the next hop
  // is allowed, with 4 it is not: one request and three redirects are the most.
  for (std::size_t visited = 1; visited <= 5; ++visited) {
    RedirectAttempt attempt{inside, std::vector<std::string>(visited, kHost + kReleasePath)};
    EXPECT_EQ(check_menu_redirect(attempt).follow, visited < 4) << visited;
  }
  // Only one address was visited, so the target itself is the cause here and not the number of
  // hops.
  const auto outside = check_menu_redirect({"https://evil.example/x", {kHost + kReleasePath}});
  EXPECT_FALSE(outside.follow);
  EXPECT_EQ(outside.cause, "unexpected redirect");
}

TEST(MenuVersions, NewerByNumbers) {
  // The parts are compared as numbers; as text, 1.10.0 would sort before 1.9.9.
  EXPECT_TRUE(is_newer_version("v1.10.0", "v1.9.9"));
  EXPECT_TRUE(is_newer_version("1.0.0.1", "v1.0.0"));
  // A suffix does not make a version older, so the final v1.0.0 is not offered over 1.0.0-beta.
  EXPECT_FALSE(is_newer_version("v1.0.0", "1.0.0-beta"));
  EXPECT_FALSE(is_newer_version("v1.0.0", "v1.0.0.0"));
  EXPECT_FALSE(is_newer_version("v0.9", "v1.0"));
  // A text without numbers counts as older than v1.
  EXPECT_TRUE(is_newer_version("v1", "local-test"));

  EXPECT_TRUE(verify_menu_download("abc", 3, sha256_hex("abc")));
  // Four bytes differ from "abc" in size and in hash; the size is what gets reported, so it is
  // tested first.
  EXPECT_EQ(verify_menu_download("abcd", 3, sha256_hex("abc")).error(),
            "the Morva Menu download is incomplete or too big");
  EXPECT_EQ(verify_menu_download("abd", 3, sha256_hex("abc")).error(),
            "the Morva Menu download does not match its SHA-256");
  // The right digest in capitals does not match, so callers have to pass it in lower case.
  // fetch_menu_release gives it that way, as its cases with capitals below show.
  EXPECT_EQ(verify_menu_download("abc", 3, upper(sha256_hex("abc"))).error(),
            "the Morva Menu download does not match its SHA-256");
}

class MenuReleaseTest : public ::testing::Test {
 protected:
  MenuReleaseTest() {
    // The tests bring their own pins: v1.0.0 has a known digest, while v1.2.0, used in most cases
    // below, has none.
    pinned_digest_ = sha256_hex("the pinned archive");
    pins_ = {"v1.0.0", pinned_digest_, "", ""};
  }

  void serve_release(const Json& body) { forge_.serve(kReleasePath, Reply::ok(body.dump())); }
  // Makes a new client for each call. The two stars at its use unwrap the Result first and then
  // the pointer in it.
  Result<MenuRelease> fetch(std::uint64_t limit = kMenuZipLimit) {
    auto client = menu_http_client();
    if (!client) return fail(client.error());
    return fetch_menu_release(**client, limit, pins_);
  }

  // The order of these members matters: net_ is built from data_ and forge_, so it comes after
  // them and is destroyed before them.
  test::DataFolder data_;
  TestForge forge_;
  test::ForgeServices net_{data_.fakes.services(), forge_.overrides()};
  std::string pinned_digest_;
  MenuPins pins_;
};

TEST_F(MenuReleaseTest, TheReleaseAndItsDigestFollowTheRulesInOrder) {
  const std::string zip = "MorvaMenu-1.2.0-pellmar.zip";
  const std::string digest = sha256_hex("archive");
  const std::string capitals = upper(digest);
  struct Case {
    std::string name;
    Json body;
    std::string expected;  // the digest, or the error
  };
  // Digest and error are both strings, so one column serves for either outcome. The order of the
  // rules shows in cases that break more than one: v1.2 has no assets either, yet its tag is
  // reported. The pinned digest steps in when the release gives none or an empty one, but a
  // different published digest is refused. For the digest files of size 0 and 257 no reply is
  // served; their listed size is enough to refuse them.
  const std::vector<Case> cases = {
      {"published digest", release("v1.2.0", {asset(zip, 10, "sha256:" + digest)}), digest},
      {"digest in capitals", release("v1.2.0", {asset(zip, 10, "sha256:" + capitals)}), digest},
      {"prefix in capitals", release("v1.2.0", {asset(zip, 10, "SHA256:" + digest)}),
       "unknown digest kind"},
      {"63 digits", release("v1.2.0", {asset(zip, 10, "sha256:" + digest.substr(1))}),
       "invalid digest"},
      {"pinned tag, its digest",
       release("v1.0.0", {asset("MorvaMenu-1.0.0-pellmar.zip", 10, "sha256:" + pinned_digest_)}),
       pinned_digest_},
      {"pinned tag, another digest",
       release("v1.0.0", {asset("MorvaMenu-1.0.0-pellmar.zip", 10, "sha256:" + digest)}),
       "the hash of Morva Menu v1.0.0 is not the one this launcher knows"},
      {"pinned tag, no digest", release("v1.0.0", {asset("MorvaMenu-1.0.0-pellmar.zip", 10)}),
       pinned_digest_},
      {"pinned tag, empty digest",
       release("v1.0.0", {asset("MorvaMenu-1.0.0-pellmar.zip", 10, "")}), pinned_digest_},
      {"no digest at all", release("v1.2.0", {asset(zip, 10)}),
       "the release gives no SHA-256 for the zip"},
      {"digest file of size 0", release("v1.2.0", {asset(zip, 10), asset(zip + ".sha256", 0)}),
       "unexpected SHA-256 file"},
      {"digest file too large", release("v1.2.0", {asset(zip, 10), asset(zip + ".sha256", 257)}),
       "unexpected SHA-256 file"},
      {"prerelease",
       [&] {
         // Starts from a release that would pass and changes one flag, so nothing else can be the
         // reason for the refusal.
         Json r = release("v1.2.0", {asset(zip, 10, "sha256:" + digest)});
         r["prerelease"] = true;
         return r;
       }(),
       "not a stable Morva Menu release"},
      {"draft",
       [&] {
         // The same release with only the draft flag set: either flag is enough on its own.
         Json r = release("v1.2.0", {asset(zip, 10, "sha256:" + digest)});
         r["draft"] = true;
         return r;
       }(),
       "not a stable Morva Menu release"},
      {"no flags at all",
       Json{{"tag_name", "v1.2.0"}, {"assets", {asset(zip, 10, "sha256:" + digest)}}}, digest},
      {"v1.2", release("v1.2", Json::array()), "not a stable Morva Menu release"},
      {"v1.2.3-beta", release("v1.2.3-beta", Json::array()), "not a stable Morva Menu release"},
      {"V1.2.3", release("V1.2.3", Json::array()), "not a stable Morva Menu release"},
      {"v10000.0.0", release("v10000.0.0", Json::array()), "not a stable Morva Menu release"},
      {"no zip", release("v1.2.0", {asset("MorvaMenu-1.2.0-pellmar.ZIP", 10)}),
       "the release has no Morva Menu zip"},
      {"zip twice", release("v1.2.0", {asset(zip, 10, "sha256:" + digest), asset(zip, 10)}),
       "the release lists the zip twice"},
      {"size 0", release("v1.2.0", {asset(zip, 0, "sha256:" + digest)}),
       "the Morva Menu zip has an unexpected size"},
      {"size above the limit",
       release("v1.2.0", {asset(zip, kMenuZipLimit + 1, "sha256:" + digest)}),
       "the Morva Menu zip has an unexpected size"},
      {"size at the limit", release("v1.2.0", {asset(zip, kMenuZipLimit, "sha256:" + digest)}),
       digest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    serve_release(c.body);
    auto got = fetch();
    // The digest in capitals has to come back in lower case to match here.
    EXPECT_EQ(got ? got->sha256 : got.error(), c.expected);
  }

  serve_release(release("v1.2.0", {asset(zip, 10, "sha256:" + digest)}));
  auto got = fetch();
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->tag, "v1.2.0");
  EXPECT_EQ(got->asset, zip);
  // The address is built from host, tag and file name. The "x" that asset() puts in
  // browser_download_url appears nowhere in it.
  EXPECT_EQ(got->url, kHost + download_path("v1.2.0", zip));
  EXPECT_EQ(got->size, 10u);
  // Every request carries the launcher's name.
  for (const auto& agent : forge_.user_agents()) EXPECT_EQ(agent, "PEllmarMorvaLauncher/0.1");
}

TEST_F(MenuReleaseTest, TheDigestFileIsReadInTheTwoUsualForms) {
  const std::string zip = "MorvaMenu-1.2.0-pellmar.zip";
  const std::string digest = sha256_hex("archive");
  const std::string capitals = upper(digest);
  struct Case {
    std::string content;
    bool accepted;
  };
  // Accepted are the digest alone, or the digest, a space, a second space or a star, and the zip's
  // own name. One line end, LF or CRLF, may follow. A second line, even an empty or an equal one,
  // is refused, and so are a single space, a leading space, another name and a digest with 63
  // digits.
  const std::vector<Case> cases = {
      {digest, true},
      {digest + "\n", true},
      {digest + "\r\n", true},
      {capitals + "  " + zip + "\r\n", true},
      {digest + " *" + zip + "\n", true},
      {digest + "  " + zip + "\n" + digest + "  " + zip + "\n", false},
      {digest + "  other.zip", false},
      {digest + " " + zip, false},
      {digest + "\n\n", false},
      {" " + digest, false},
      {digest.substr(1), false},
      {digest + "  Morva\xC3\xA9.zip", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // The digest file is listed twice, first with its true size and then with size 1. The accepted
    // cases pass only if the first entry is used, since a limit of 1 byte would stop the download.
    serve_release(release("v1.2.0", {asset(zip, 10), asset(zip + ".sha256", c.content.size()),
                                     asset(zip + ".sha256", 1)}));
    forge_.serve(download_path("v1.2.0", zip + ".sha256"), Reply::ok(c.content));
    auto got = fetch();
    EXPECT_EQ(got ? got->sha256 : got.error(), c.accepted ? digest : "invalid SHA-256 file");
  }
  // The digest file is capped at its listed size.
  serve_release(release("v1.2.0", {asset(zip, 10), asset(zip + ".sha256", 64)}));
  // 64 digits and a line end make 65 bytes, one more than the 64 listed.
  forge_.serve(download_path("v1.2.0", zip + ".sha256"), Reply::ok(digest + "\n"));
  auto got = fetch();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "oversized download");
}

TEST_F(MenuReleaseTest, DownloadsAreCappedAndStayInsideTheRepository) {
  auto client = menu_http_client();
  ASSERT_TRUE(client);
  const std::string path = download_path("v1.2.0", "MorvaMenu-1.2.0-pellmar.zip");
  forge_.serve(path, Reply::ok("0123456789"));
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9.
  EXPECT_EQ(download_menu_zip(**client, kHost + path, 10), "0123456789");
  EXPECT_EQ(download_menu_zip(**client, kHost + path, 9).error(), "oversized download");

  // Counted after the downloads above, so that an equal number later shows the next two addresses
  // were refused before any request.
  const int before = static_cast<int>(forge_.requests().size());
  EXPECT_EQ(download_menu_zip(**client, kHost + path + "?x=1", 10).error(),
            "refused: not Morva Menu's own repository");
  EXPECT_EQ(download_menu_zip(**client, "https://evil.example/x", 10).error(),
            "refused: not Morva Menu's own repository");
  EXPECT_EQ(static_cast<int>(forge_.requests().size()), before);  // nothing was sent

  forge_.serve(download_path("v1.2.0", "missing"), Reply::status_only(404));
  EXPECT_EQ(download_menu_zip(**client, kHost + download_path("v1.2.0", "missing"), 10).error(),
            "HTTP status client error (404 Not Found) for url (" + kHost +
                download_path("v1.2.0", "missing") + ")");
}

TEST_F(MenuReleaseTest, RedirectsAreFollowedOnlyInsideTheRepositoryAndAtMostThree) {
  auto client = menu_http_client();
  ASSERT_TRUE(client);
  // The hops lie in the downloads of this repository, so only their number can stop the chains
  // that follow.
  const auto hop = [&](int i) { return download_path("v1", "hop" + std::to_string(i)); };
  forge_.serve(hop(0), Reply::redirect(kHost + hop(1)));
  forge_.serve(hop(1), Reply::redirect(hop(2)));  // relative to the forge
  forge_.serve(hop(2), Reply::redirect(kHost + hop(3)));
  forge_.serve(hop(3), Reply::ok("arrived"));
  // hop0 to hop3 are four requests joined by three redirects, which is just within the limit.
  EXPECT_EQ(download_menu_zip(**client, kHost + hop(0), 100), "arrived");

  // Now hop3 redirects as well, which makes a fourth redirect. The error names hop3, the address
  // that sent the refused redirect, and hop4 is not requested.
  forge_.serve(hop(3), Reply::redirect(kHost + hop(4)));
  forge_.serve(hop(4), Reply::ok("too far"));
  auto four = download_menu_zip(**client, kHost + hop(0), 100);
  ASSERT_FALSE(four);
  EXPECT_EQ(four.error(), "error following redirect for url (" + kHost + hop(3) + ")");
  EXPECT_EQ(forge_.request_count(hop(4)), 0);

  // The list takes its element type from its entries and all must agree, so the plain literal is
  // wrapped in std::string.
  for (const std::string& target :
       {kHost + hop(3) + "?signed=1", std::string("https://evil.example/x"),
        kHost + "/pellmar-morva/pellmar-morva/releases/download/v1/x",
        kHost + download_path("v1", "%2e%2e")}) {
    SCOPED_TRACE(target);
    // Each target is refused on the first redirect, well below the limit on hops, so the address
    // alone decides.
    forge_.serve(hop(5), Reply::redirect(target));
    auto refused = download_menu_zip(**client, kHost + hop(5), 100);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "error following redirect for url (" + kHost + hop(5) + ")");
  }
}

}  // namespace
}  // namespace pm
