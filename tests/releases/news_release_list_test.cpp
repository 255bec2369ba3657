/*
 * Covers the news text, the rows of the release list, the choice of an engine update and the
 * progress payload. The news fetches run against a TestForge installed through ForgeServices,
 * while the row and offer cases are direct calls on engine lists made with entry, where a case
 * then changes just the fields it is about. Several expectations compare serialized JSON or key
 * lists, so the order of keys counts as well as their values.
 */
#include <gtest/gtest.h>

#include "net/forge.hpp"
#include "releases/news.hpp"
#include "releases/progress.hpp"
#include "releases/release_list.hpp"
#include "support/fakes.hpp"
#include "support/test_forge.hpp"

namespace pm {
namespace {

class NewsTest : public ::testing::Test {
 protected:
  test::FakeServices fakes;
  test::TestForge forge;
  // Built from the two members above, so it must stay declared after them; it is also destroyed
  // before them.
  test::ForgeServices scope{fakes.services(), forge.overrides()};
};

TEST_F(NewsTest, FetchesTheDocumentOfTheLanguage) {
  forge.put_raw("docs/updates/0110.en.md", "# News\nbody");
  forge.put_raw("docs/updates/0110.es.md", "# Novedades");
  EXPECT_EQ(latest_news("en"), "# News\nbody");
  // Only the exact text en selects the English document; another letter case, a region suffix or
  // an empty language gets the Spanish one.
  for (const char* lang : {"EN", "fr", "en-US", ""})
    EXPECT_EQ(latest_news(lang), "# Novedades") << lang;
  const std::string missing =
      test::TestForge::repo_path() + "/raw/branch/main/docs/updates/0110.es.md";
  // The redirect is not followed, and the error names the address that was asked for, not the one
  // it pointed to.
  forge.serve(missing, test::Reply::redirect("https://cdn.example.test/x"));
  EXPECT_EQ(latest_news("es"),
            std::unexpected("error following redirect for url (" + news_url("es") + ")"));
  forge.serve(missing, test::Reply::status_only(404));
  EXPECT_EQ(
      latest_news("es"),
      std::unexpected("HTTP status client error (404 Not Found) for url (" + news_url("es") + ")"));
}

TEST(NewsText, CutsAtCharactersAndReplacesInvalidBytes) {
  EXPECT_EQ(news_text(""), "");
  EXPECT_EQ(news_text(std::string(4001, 'a')), std::string(4000, 'a'));
  // 3999 letters and one four-byte character are 4000 characters in 4003 bytes: the limit counts
  // characters, so only the b goes.
  std::string four_byte = std::string(3999, 'a') + "\xF0\x9F\x98\x80" + "b";
  EXPECT_EQ(news_text(four_byte), std::string(3999, 'a') + "\xF0\x9F\x98\x80");
  // FF starts no UTF-8 sequence, and E2 82 is a three-byte one cut short by c; each becomes a
  // single U+FFFD. The literals are split because b and c would otherwise be read as further hex
  // digits of the escape.
  EXPECT_EQ(news_text("a\xFF"
                      "b\xE2\x82"
                      "c"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD"
            "c");
}

Engine entry(const std::string& tag, std::optional<std::string> channel = std::nullopt) {
  Engine e;
  e.tag = tag;
  e.name = "N " + tag;
  e.channel = std::move(channel);
  e.parts.resize(4);
  e.zip_size = 10;
  return e;
}

TEST(ReleaseRows, NotesFactsAndFlags) {
  Engine a = entry("v2.4.0");
  // The Spanish notes come first and the English ones are empty, so a request for en falls back to
  // the Spanish text.
  a.notes = {"es text", ""};
  Engine b = entry("v2.5.0-rc1");
  // This is above the launcher's own version, so the row is listed but cannot be installed.
  b.min_launcher = "2.0.1";
  b.reprepare = true;
  auto rows = release_rows({a, b}, {"v2.4.0"}, std::string("en"));
  ASSERT_EQ(rows.size(), 2u);
  // The input was v2.4.0 first: rows come out newest first.
  EXPECT_EQ(rows[0].tag, "v2.5.0-rc1");
  EXPECT_TRUE(rows[0].prerelease);
  EXPECT_FALSE(rows[0].installable);
  EXPECT_EQ(rows[0].notes,
            std::string(kForgeHost) + " \u00B7 Windows x64 \u00B7 4 parts \u00B7 SHA-256");
  EXPECT_EQ(rows[1].notes, "es text\n\n" + rows[0].notes);
  EXPECT_TRUE(rows[1].installed);
  EXPECT_EQ(rows[1].url, repository_web_address() + "/releases/tag/v2.4.0");
  Json row = release_row_json(rows[1]);
  std::vector<std::string> keys;
  for (auto& [k, v] : row.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"tag", "name", "prerelease", "published", "notes", "url",
                                      "zip_size", "installable", "installed", "reprepare"}));
}

// A version whose digests stand in could only fail its download's check: its card offers no
// install. The launcher's own versions carry stand-ins until the published digests are set.
TEST(ReleaseRows, AVersionWithStandInDigestsIsNotInstallable) {
  Engine real = entry("v2.6.0");
  // Both digests have 64 digits. With 55 leading zeros the version can be installed, with 56 it
  // cannot, and one such part among the four is enough.
  real.parts[2].sha256 = std::string(55, '0') + "100000000";
  Engine standing_in = entry("v2.7.0");
  standing_in.parts[2].sha256 = std::string(56, '0') + "00000001";
  auto rows = release_rows({real, standing_in}, {}, std::nullopt);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].installable);
  EXPECT_TRUE(rows[1].installable);

  rows = release_rows(builtin_engines(), {}, std::nullopt);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].installable);
  EXPECT_FALSE(rows[1].installable);
}

TEST(EngineUpdateOffer, ChannelsAndOrder) {
  struct Case {
    const char* what;
    std::vector<Engine> catalog;
    std::vector<std::string> installed;
    std::string effective;
    std::optional<std::string> offered;
  };
  // An offer must be newer than the effective version, not installed and on a channel the player
  // follows. In the second case v2.6.0 is installed and v2.4.0 is not newer, which leaves v2.5.0.
  // A pre-release ranks below its final version, so v2.5.0 is newer than v2.5.0-beta1.
  const std::vector<Case> cases = {
      {"nothing installed", {entry("v2.5.0")}, {}, "", std::nullopt},
      {"older not installed offered beside a newer installed",
       {entry("v2.6.0"), entry("v2.5.0"), entry("v2.4.0")},
       {"v2.4.0", "v2.6.0"},
       "v2.4.0",
       "v2.5.0"},
      {"stable player skips beta and candidate",
       {entry("v2.6.0-c", "candidate"), entry("v2.6.0-beta", "beta"), entry("v2.5.0")},
       {"v2.4.0"},
       "v2.4.0",
       "v2.5.0"},
      {"beta player counts as stable",
       {entry("v2.5.0-beta1", "beta"), entry("v2.5.0")},
       {"v2.5.0-beta1"},
       "v2.5.0-beta1",
       "v2.5.0"},
      {"unlisted pre-release tag is test",
       {entry("v2.5.0-rc2"), entry("v2.5.0-alpha3", "test")},
       {"v2.5.0-beta1"},
       "v2.5.0-beta1",
       "v2.5.0-rc2"},
      {"equal key is not newer", {entry("v2.4.0")}, {"v2.4.0"}, "v2.4.0", std::nullopt},
  };
  for (const auto& c : cases) {
    auto offer = pick_engine_update(c.catalog, c.installed, c.effective, std::nullopt);
    EXPECT_EQ(offer ? std::optional(offer->tag) : std::nullopt, c.offered) << c.what;
  }
  Engine minor = entry("v2.5.0");
  minor.min_launcher = "2.1.0";
  Engine patch = entry("v2.4.1");
  // Neither engine sets reprepare: going from 2.4 to 2.5 turns it on, going from 2.4.0 to 2.4.1
  // does not. A launcher that is too old does not hide the offer, it only marks it.
  auto offer = pick_engine_update({minor}, {"v2.4.0"}, "v2.4.0", std::string("en"));
  ASSERT_TRUE(offer);
  EXPECT_TRUE(offer->reprepare);
  EXPECT_TRUE(offer->launcher_too_old);
  EXPECT_EQ(offer->channel, "stable");
  EXPECT_EQ(offer->from, "v2.4.0");
  EXPECT_FALSE(pick_engine_update({patch}, {"v2.4.0"}, "v2.4.0", std::nullopt)->reprepare);
  EXPECT_EQ(engine_update_json(*offer).dump().substr(0, 7), R"({"tag":)");
}

TEST(ProgressEvents, PayloadKeysInOrder) {
  EXPECT_EQ(progress_json({"v2.5.0", "download", 5, 10}).dump(),
            R"({"tag":"v2.5.0","stage":"download","done":5,"total":10})");
  emit_progress(app_events(), kInstallProgressEvent, {"v2.5.0", "done", 1, 1});  // no host: dropped
}

}  // namespace
}  // namespace pm
