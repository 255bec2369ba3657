/*
 * Checks the grammar of release tags and the key by which versions are compared. parse_version_key
 * splits a tag into its numbers, a flag for a final version and a ranked suffix. tag_newer,
 * installed_tag_less and the two name-and-tag orderings agree with that key, so tags written
 * differently can count as equal. tag_at_least has rules of its own, which the last test sets
 * apart.
 */
#include "state/version_tags.hpp"

#include <gtest/gtest.h>

namespace pm {
namespace {

TEST(ReleaseTag, Grammar) {
  const std::string suffix32(32, 'a');
  struct Case {
    std::string tag;
    bool valid;
  };
  // A tag is a small v, three numbers and an optional suffix after a hyphen. The suffix may hold
  // ASCII letters, digits and dots, up to 32 characters. Both limits count: "v1.2.3-" with 33
  // letters has only 40 bytes and is still refused.
  const Case cases[] = {
      {"v2.4.0", true},
      {"v2.5.0-rc1", true},
      {"v2.5.0-rc.1", true},
      {"v2.5.0-Beta.3", true},
      {"v02.4.0", true},
      {"v1.2.3-" + suffix32, true},
      {"v1.2.3-" + suffix32 + "a", false},
      {"V2.4.0", false},
      {"2.4.0", false},
      {"v2.4", false},
      {"v2.4.0.1", false},
      {"v2..4", false},
      {"v2.4.0-", false},
      {"v2.4.0-rc-1", false},
      {"v2.4.0-rc_1", false},
      {"v2.4.0+build", false},
      {"v2.4.0 ", false},
      {"", false},
      {"v", false},
      {"v1.2.3-r\xC3\xA9", false},
      {"v1.2.3/..", false},
      {"v..\\..\\x", false},
      // 48 bytes in all is the longest tag; 49 is refused even though the rest holds.
      {"v" + std::string(39, '1') + ".2.3-abc", true},
      {"v" + std::string(40, '1') + ".2.3-abc", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_release_tag(c.tag), c.valid) << c.tag;
}

TEST(VersionKey, WorkedKeys) {
  // The key reads numbers, final flag, suffix. In the suffix alpha is 0, beta 1 and rc 2, followed
  // by the suffix's own numbers, so rc1 gives {2, 1}. A bare hyphen makes the version not final
  // and ranks as beta does.
  EXPECT_EQ(parse_version_key("v2.5.0"), (VersionKey{{2, 5, 0}, true, {}}));
  EXPECT_EQ(parse_version_key("v2.5.0-rc1"), (VersionKey{{2, 5, 0}, false, {2, 1}}));
  EXPECT_EQ(parse_version_key("v2.5.0-beta.2"), (VersionKey{{2, 5, 0}, false, {1, 2}}));
  EXPECT_EQ(parse_version_key("v2.5.0-alpha"), (VersionKey{{2, 5, 0}, false, {0}}));
  EXPECT_EQ(parse_version_key("v2.5.0-"), (VersionKey{{2, 5, 0}, false, {1}}));
  EXPECT_EQ(parse_version_key("nothing"), (VersionKey{{}, true, {}}));
  // A run too large for 64 bits is left out, not clamped.
  EXPECT_EQ(parse_version_key("v" + std::string(23, '9') + ".1.0").numbers,
            (std::vector<std::uint64_t>{1, 0}));
  // 18446744073709551615 is the largest unsigned 64-bit value and is kept; one more is dropped,
  // which leaves only the 0.
  EXPECT_EQ(parse_version_key("v18446744073709551615.0").numbers,
            (std::vector<std::uint64_t>{18446744073709551615ull, 0}));
  EXPECT_EQ(parse_version_key("v18446744073709551616.0").numbers, (std::vector<std::uint64_t>{0}));
}

TEST(VersionKey, AscendingOrder) {
  const std::vector<std::string> ascending = {
      "nodigits",   "v2.4.9", "v2.5.0-alpha.3", "v2.5.0-beta", "v2.5.0-beta.2",
      "v2.5.0-rc1", "v2.5.0", "v2.5.0.1",       "v2.5.1",      "v2.10.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_TRUE(installed_tag_less(ascending[i], ascending[i + 1])) << ascending[i];
    EXPECT_TRUE(tag_newer(ascending[i + 1], ascending[i])) << ascending[i + 1];
    EXPECT_FALSE(tag_newer(ascending[i], ascending[i + 1])) << ascending[i];
  }
  // Equal keys: neither is newer.
  for (auto [a, b] : {std::pair{"v2.5.0-rc1", "v2.5.0-rc.1"},
                      {"v2.5.0-rc1", "v2.5.0-RC1"},
                      {"v2.4.0", "v02.04.00"}}) {
    EXPECT_FALSE(tag_newer(a, b)) << a << " " << b;
    EXPECT_FALSE(tag_newer(b, a)) << a << " " << b;
  }
  // The stage weighs more than the number after it: {2, 1} beats {1, 9}.
  EXPECT_TRUE(tag_newer("v2.5.0-rc1", "v2.5.0-beta.9"));
  EXPECT_TRUE(tag_newer("v2.5.0-beta", "v2.5.0-alpha.9"));
  // By spelling, candidate would come before zeta; it is newer here, so the words are ranked and
  // not compared as text.
  EXPECT_TRUE(tag_newer("v2.5.0-candidate", "v2.5.0-zeta"));
  EXPECT_FALSE(tag_newer("v2.4", "v2.4.0"));
}

// The two orderings by name and tag, as a stable sort uses them.
TEST(VersionKey, NameAndTagOrderings) {
  using Entry = std::pair<std::string, std::string>;  // name, tag
  const std::vector<Entry> entries = {
      {"saves", "v2.10.0"},   {"\xC3\xA9t\xC3\xA9", "v2.4.0"},
      {"cache", "v2.5.0"},    {"cache", "v2.5.0-rc1"},
      {"cache", "v02.05.00"}, {"cach", "v9.0.0"},
      {"saves", "v2.9.0"},    {"Saves", "v1.0.0"},
  };
  const auto sorted = [&](bool (*less)(const NameAndTag&, const NameAndTag&)) {
    std::vector<Entry> out = entries;
    std::stable_sort(out.begin(), out.end(), [less](const Entry& a, const Entry& b) {
      return less({a.first, a.second}, {b.first, b.second});
    });
    return out;
  };
  // Bytes compare unsigned (the e-acute after every ASCII name), a prefix first; equal keys
  // (v2.5.0 and v02.05.00) keep their order.
  EXPECT_EQ(sorted(name_then_tag_less), (std::vector<Entry>{{"Saves", "v1.0.0"},
                                                            {"cach", "v9.0.0"},
                                                            {"cache", "v2.5.0-rc1"},
                                                            {"cache", "v2.5.0"},
                                                            {"cache", "v02.05.00"},
                                                            {"saves", "v2.9.0"},
                                                            {"saves", "v2.10.0"},
                                                            {"\xC3\xA9t\xC3\xA9", "v2.4.0"}}));
  // Here the newest version comes first and names ascend only among equal keys, whereas the
  // ordering above lets versions ascend within a name.
  EXPECT_EQ(sorted(tag_then_name_less), (std::vector<Entry>{{"cach", "v9.0.0"},
                                                            {"saves", "v2.10.0"},
                                                            {"saves", "v2.9.0"},
                                                            {"cache", "v2.5.0"},
                                                            {"cache", "v02.05.00"},
                                                            {"cache", "v2.5.0-rc1"},
                                                            {"\xC3\xA9t\xC3\xA9", "v2.4.0"},
                                                            {"Saves", "v1.0.0"}}));
  // Equal keys and names: neither comes first.
  EXPECT_FALSE(name_then_tag_less({"a", "v2.4.0"}, {"a", "v02.4.0"}));
  EXPECT_FALSE(tag_then_name_less({"a", "v2.4.0"}, {"a", "v02.4.0"}));
  EXPECT_TRUE(tag_then_name_less({"a", "v2.4.0"}, {"b", "v02.4.0"}));
}

TEST(VersionKey, AtLeastAndPreviousVersion) {
  // Unlike the key, this test ignores a suffix after the third number: v2.2.0-rc1 reaches 2.2.0
  // although it sorts below v2.2.0. A fourth number, a missing third one or a capital V gives
  // false.
  EXPECT_TRUE(tag_at_least("v2.2.0-rc1", 2, 2, 0));
  EXPECT_FALSE(tag_at_least("v2.1.9", 2, 2, 0));
  EXPECT_TRUE(tag_at_least("2.3.0", 2, 2, 0));
  EXPECT_FALSE(tag_at_least("v2.2", 2, 2, 0));
  EXPECT_FALSE(tag_at_least("V2.3.0", 2, 2, 0));
  EXPECT_TRUE(tag_at_least("v2.2.0+7", 2, 2, 0));
  EXPECT_FALSE(tag_at_least("v2.2.0.1", 2, 2, 0));

  const std::vector<std::string> installed = {"v2.4.0", "v2.5.0"};
  // The first tag is the answer only if it is installed and differs from the second; otherwise the
  // third argument is returned. An empty first tag falls back too.
  EXPECT_EQ(pick_previous_version("v2.4.0", "v2.5.0", "fb", installed), "v2.4.0");
  EXPECT_EQ(pick_previous_version("v2.4.0", "v2.5.0", "fb", {"v2.5.0"}), "fb");
  EXPECT_EQ(pick_previous_version("v2.5.0", "v2.5.0", "fb", installed), "fb");
  EXPECT_EQ(pick_previous_version("", "v2.5.0", "fb", installed), "fb");
}

}  // namespace
}  // namespace pm
