#include "util/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace pm {
namespace {

std::string every_control_character() {
  std::string text;
  for (int c = 0; c < 0x20; ++c) text += static_cast<char>(c);
  return text;
}

// The compact writer answers exactly what the JSON library writes, for every kind of value
// and every character the library escapes or passes through.
TEST(CompactJson, WritesWhatTheLibraryWrites) {
  Json nested = Json::object();
  nested["z"] = Json::array({1, Json::array(), Json::object(), nullptr});
  nested["a"] = {{"inner", "x"}};
  const std::vector<Json> values = {
      nullptr,
      true,
      false,
      0,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::int64_t>::max(),
      std::numeric_limits<std::uint64_t>::max(),
      1.5,
      -0.0,
      1e300,
      0.1,
      std::nan(""),
      std::numeric_limits<double>::infinity(),
      "",
      "plain text",
      every_control_character(),
      "quote \" backslash \\ slash / delete \x7f",
      "\xC3\xA1rbol \xE2\x82\xAC \xF0\x9F\x8E\xAE",
      Json::array(),
      Json::object(),
      Json::array({"a", 2, Json::array({false, Json::object()})}),
      {{"b\n", every_control_character()}, {"\xC3\xB1", nested}},
      nested,
  };
  for (const Json& value : values) {
    auto text = to_compact_json(value);
    ASSERT_TRUE(text) << value.dump();
    EXPECT_EQ(*text, value.dump());
  }
}

// Text that is not UTF-8, as a value or as a key, deep inside or alone, is the library's
// error rather than an exception.
TEST(CompactJson, InvalidUtf8IsTheLibrarysError) {
  const std::vector<std::string> bad = {"\xFF", "ok \xC3", "\xED\xA0\x80", "\xC0\xAF",
                                        "\xF4\x90\x80\x80"};
  for (const std::string& text : bad) {
    std::string expected;
    try {
      (void)Json(text).dump();
    } catch (const std::exception& e) {
      expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    for (const Json& value :
         {Json(text), Json::array({1, Json::object({{"k", text}})}), Json::object({{text, 1}})}) {
      auto written = to_compact_json(value);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error(), expected);
    }
  }
}

// Members added without the search keep the order they were added in, like operator[].
TEST(CompactJson, MembersAddedInOrderMatchTheIndexedForm) {
  Json indexed = Json::object();
  Json appended = object_with_room(2);
  for (const char* key : {"zeta", "alpha", "mid"}) {
    indexed[key] = std::string(key) + "!";
    append_member(appended, key, std::string(key) + "!");
  }
  EXPECT_EQ(appended, indexed);
  EXPECT_EQ(to_compact_json(appended), indexed.dump());
  Json items = array_with_room(8);
  EXPECT_TRUE(items.is_array());
  EXPECT_TRUE(items.empty());
}

}  // namespace
}  // namespace pm
