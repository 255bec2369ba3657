#include "util/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "util/json.hpp"

namespace pm {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each caller names how deep its documents may nest; the limit itself is still read.
TEST(StrictJson, NestingLimitIsTheCallersAndInclusive) {
  EXPECT_TRUE(read_json_document(nested(kJsonRecordDepth)));
  auto deep = read_json_document(nested(kJsonRecordDepth + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 128");

  EXPECT_TRUE(read_json_document(nested(64), 64));
  EXPECT_FALSE(read_json_document(nested(65), 64));
  EXPECT_FALSE(read_json_document("{\"a\":" + nested(64) + "}", 64));
}

TEST(StrictJson, ReadTextKeepsRepeatsKindsAndPositions) {
  auto doc = read_json_document("{\"a\": 1,\n \"a\": -2, \"f\": 80.0}");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->keys, (std::vector<std::string>{"a", "a", "f"}));
  EXPECT_EQ(doc->items[0].kind, JsonNode::Kind::Unsigned);
  EXPECT_EQ(doc->items[1].kind, JsonNode::Kind::Negative);
  EXPECT_EQ(describe(doc->items[2]), "floating point `80.0`");
  EXPECT_EQ(type_error(doc->items[1], "u32"),
            "invalid type: integer `-2`, expected u32 at line 2 column 9");
  EXPECT_EQ(type_error_text(doc->items[1], "u32"), "invalid type: integer `-2`, expected u32");

  auto bom = read_json_document("\xEF\xBB\xBF{}");
  ASSERT_FALSE(bom);
  EXPECT_EQ(bom.error(), "expected value at line 1 column 1");
  EXPECT_FALSE(read_json_document("{} x"));
}

// Only space, tab, line feed and carriage return may follow the value; a NUL byte does not
// end the text early.
TEST(StrictJson, NothingButWhiteSpaceFollowsTheValue) {
  using namespace std::string_literals;
  EXPECT_TRUE(read_json_document(" \t\r\n{} \t\r\n"));
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"{\"game_dir\":\"x\"}\0junk"s, "trailing characters at line 1 column 17"},
      {"[1]\n \0"s, "trailing characters at line 2 column 2"},
      {"{}\0"s, "trailing characters at line 1 column 3"},
      {"{} x", "at line 1 column 4"},
      {"{}\f", "at line 1 column 3"},
      {"{}\v", "at line 1 column 3"},
      {"\0{}"s, "at line 1"},
      {"[\"a\0b\"]"s, "at line 1"},
  };
  for (const auto& [text, error] : refused) {
    auto read = read_json_document(text);
    ASSERT_FALSE(read) << text;
    EXPECT_NE(read.error().find(error), std::string::npos) << read.error();
  }
}

// "-0" carries a minus sign: read where an unsigned number is wanted, it is refused as a
// negative one, never taken for 0.
TEST(StrictJson, MinusZeroIsNoUnsignedNumber) {
  auto doc = read_json_document("[-0, 0, -0.0]");
  ASSERT_TRUE(doc);
  const auto& items = doc->items;
  EXPECT_EQ(items[0].kind, JsonNode::Kind::Negative);
  EXPECT_EQ(describe(items[0]), "integer `-0`");
  const auto as_u32 = read_u32(items[0]);
  ASSERT_FALSE(as_u32);
  EXPECT_EQ(as_u32.error(), "invalid value: integer `-0`, expected u32 at line 1 column 4");
  const auto as_u64 = read_u64(items[0]);
  ASSERT_FALSE(as_u64);
  EXPECT_EQ(as_u64.error(), "invalid value: integer `-0`, expected u64 at line 1 column 4");
  EXPECT_EQ(read_u32(items[1]), 0u);
  EXPECT_EQ(items[2].kind, JsonNode::Kind::Float);
}

// An array shorter than the record names, as its length, the position of the first
// required field it lacks; optional fields at the end may be left out.
TEST(StrictJson, ArrayFormRecords) {
  constexpr FieldSpec fields[] = {{"a", true}, {"b", false}, {"c", false}, {"d", true}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[]", "invalid length 0, expected struct R with 4 elements at line 1 column 2"},
      {"[1]", "invalid length 3, expected struct R with 4 elements at line 1 column 3"},
      {"[1, 2, 3]", "invalid length 3, expected struct R with 4 elements at line 1 column 9"},
      {"[1, 2, 3, 4, 5]", "invalid length 5, expected fewer elements in array at line 1 column 15"},
      {"[1, 2, 3, 4]", ""},
  };
  for (const auto& [text, error] : cases) {
    auto doc = read_json_document(text);
    ASSERT_TRUE(doc) << text;
    auto view = RecordView::open(*doc, "R", fields);
    EXPECT_EQ(view ? "" : view.error(), error) << text;
  }
  constexpr FieldSpec optional_end[] = {{"a", true}, {"b", false}};
  auto doc = read_json_document("[1]");
  ASSERT_TRUE(doc);
  auto view = RecordView::open(*doc, "R", optional_end);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->field(1), nullptr);
}

TEST(StrictJson, ParsedValuesConvertWithoutPositions) {
  auto node = json_node_from_value(Json::parse(R"({"b": 1.0, "a": [true, -3, "x"]})"), 64);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->keys, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(describe(node->items[0]), "floating point `1`");
  EXPECT_EQ(node->items[0].line, 0u);
  const auto& list = node->items[1].items;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(describe(list[0]), "boolean `true`");
  EXPECT_EQ(list[1].negative_value, -3);
  EXPECT_EQ(describe(list[2]), "string \"x\"");
  // Text that is not UTF-8 can only come from a value built in memory; it is described, not
  // thrown over.
  auto odd = json_node_from_value(Json(std::string("J\xE4ger")), 64);
  ASSERT_TRUE(odd);
  EXPECT_EQ(describe(*odd), "string \"J\xEF\xBF\xBDger\"");

  // The top is level 0: 65 nested empty arrays are 64 levels below it.
  EXPECT_TRUE(json_node_from_value(Json::parse(nested(65)), 64));
  auto deep = json_node_from_value(Json::parse(nested(66)), 64);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "nesting too deep");
}

}  // namespace
}  // namespace pm
