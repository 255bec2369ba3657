/*
 * Pins down which documents parse_catalog accepts and the error text it gives for the others.
 * Rules about values are tested by building a valid document as JSON, changing it, dumping it to
 * text and parsing that, while faults of form are written as raw text. Further tests cover the
 * byte limit, the nesting depth, the rules for runtime file paths and the built-in catalog, which
 * has to pass the same parser.
 */
#include "releases/catalog.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "util/json.hpp"
#include "util/sha256.hpp"

namespace pm {
namespace {

// A valid document with one engine of two parts; cases change one thing in it.
Json valid_engine(const std::string& tag = "v3.0.0") {
  std::string zip = "engine-" + tag + ".zip";
  Json e = Json::object();
  e["tag"] = tag;
  e["name"] = "Engine";
  e["zip_name"] = zip;
  e["zip_sha256"] = std::string(64, 'a');
  // Must equal the sum of the part sizes, 10 + 20. A case that changes one side and should still
  // pass has to change the other as well.
  e["zip_size"] = 30;
  // The parser expects each part to be called after the ZIP with .001, .002 and so on, in that
  // order.
  e["parts"] =
      Json::array({{{"name", zip + ".001"}, {"size", 10}, {"sha256", std::string(64, 'b')}},
                   {{"name", zip + ".002"}, {"size", 20}, {"sha256", std::string(64, 'c')}}});
  return e;
}

Json valid_catalog() {
  Json c = Json::object();
  c["schema"] = 1;
  c["engines"] = Json::array({valid_engine()});
  return c;
}

// Repeats a whole string, which the count constructor of std::string cannot do: it takes a single
// char, and the character repeated below is two bytes long in UTF-8.
std::string repeat(const std::string& unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

// A change edits a fresh valid document in place, and error is compared as the full text, not as a
// prefix.
struct Case {
  const char* what;
  std::function<void(Json&)> change;
  std::string error;  // empty: passes
};

TEST(ParseCatalog, ValidationBoundaries) {
  // The return type has to be spelled out: without it the lambda would return a copy, and the
  // edits would never reach the document.
  auto engine = [](Json& c) -> Json& { return c["engines"][0]; };
  const std::string entry = "catalog entry v3.0.0: ";
  // Many rules are tried at the last value that passes and the first that fails. Names are
  // measured in characters, so 80 two-byte ones (160 bytes) pass and 81 letters do not. An invalid
  // tag is cut to 40 characters in its message: V with 60 ones comes back as V with 39.
  const std::vector<Case> cases = {
      {"valid", [](Json&) {}, ""},
      {"schema 2", [](Json& c) { c["schema"] = 2; },
       "catalog format 2 is not the one this launcher reads (1)"},
      {"empty engines", [](Json& c) { c["engines"] = Json::array(); }, ""},
      {"200 engines",
       [](Json& c) {
         // The tags run from v3.0.0 to v3.0.199 because a repeated tag is an error of its own. 200
         // entries are the most that pass.
         c["engines"] = Json::array();
         for (int i = 0; i < 200; ++i)
           c["engines"].push_back(valid_engine("v3.0." + std::to_string(i)));
       },
       ""},
      {"201 engines",
       [](Json& c) {
         c["engines"] = Json::array();
         for (int i = 0; i < 201; ++i)
           c["engines"].push_back(valid_engine("v3.0." + std::to_string(i)));
       },
       "catalog with too many versions"},
      {"unknown keys",
       [&](Json& c) {
         // Keys the reader does not know are passed over, both at the top level and inside an
         // engine.
         c["x"] = {{"y", nullptr}};
         engine(c)["z"] = Json::array({1});
       },
       ""},
      {"channel null", [&](Json& c) { engine(c)["channel"] = nullptr; }, ""},
      {"channel Stable", [&](Json& c) { engine(c)["channel"] = "Stable"; },
       entry + "invalid channel"},
      {"bad tag", [&](Json& c) { engine(c)["tag"] = "V" + std::string(60, '1'); },
       "catalog entry with an invalid tag: V" + std::string(39, '1')},
      {"name 80 two-byte characters", [&](Json& c) { engine(c)["name"] = repeat("\xC3\xA9", 80); },
       ""},
      {"name 81 characters", [&](Json& c) { engine(c)["name"] = std::string(81, 'n'); },
       entry + "invalid name"},
      {"name with tab", [&](Json& c) { engine(c)["name"] = "a\tb"; }, entry + "invalid name"},
      {"empty name", [&](Json& c) { engine(c)["name"] = ""; }, entry + "invalid name"},
      {"date 41", [&](Json& c) { engine(c)["published"] = std::string(41, '1'); },
       entry + "invalid date"},
      {"date with C1 control", [&](Json& c) { engine(c)["published"] = "\xC2\x85"; },
       entry + "invalid date"},
      {"zip name .ZIP", [&](Json& c) { engine(c)["zip_name"] = "a.ZIP"; },
       entry + "invalid ZIP name"},
      {"zip name leading dot", [&](Json& c) { engine(c)["zip_name"] = ".a.zip"; },
       entry + "invalid ZIP name"},
      {"upper-case zip digest", [&](Json& c) { engine(c)["zip_sha256"] = std::string(64, 'A'); },
       entry + "invalid ZIP SHA-256"},
      {"zip size 0", [&](Json& c) { engine(c)["zip_size"] = 0; }, entry + "invalid ZIP size"},
      {"zip size 2^32 + 1", [&](Json& c) { engine(c)["zip_size"] = 4294967297ull; },
       entry + "invalid ZIP size"},
      {"zip size 2^32",
       [&](Json& c) {
         engine(c)["zip_size"] = 4294967296ull;
         // With the first part's 10 bytes this again adds up to 2^32, the largest ZIP size
         // accepted. Without it the case would fail on the sum instead.
         engine(c)["parts"][1]["size"] = 4294967296ull - 10;
       },
       ""},
      {"no parts", [&](Json& c) { engine(c)["parts"] = Json::array(); },
       entry + "invalid number of parts"},
      {"part .1", [&](Json& c) { engine(c)["parts"][0]["name"] = "engine-v3.0.0.zip.1"; },
       entry + "parts out of order or misnamed"},
      {"parts swapped", [&](Json& c) { std::swap(engine(c)["parts"][0], engine(c)["parts"][1]); },
       entry + "parts out of order or misnamed"},
      {"part size 0", [&](Json& c) { engine(c)["parts"][0]["size"] = 0; }, entry + "invalid part"},
      {"part upper digest",
       [&](Json& c) { engine(c)["parts"][0]["sha256"] = std::string(64, 'B'); },
       entry + "invalid part"},
      {"parts overflow",
       [&](Json& c) {
         // UINT64_MAX + 2 does not fit in 64 bits and would wrap to 1. The expected answer is the
         // ordinary message for a sum that differs from zip_size.
         engine(c)["parts"][0]["size"] = UINT64_MAX;
         engine(c)["parts"][1]["size"] = 2;
       },
       entry + "the parts do not add up to the ZIP size"},
      {"notes 700",
       [&](Json& c) {
         engine(c)["notes"] = {{"es", std::string(700, 'e')}};
       },
       ""},
      {"en notes 701",
       [&](Json& c) {
         // The limit holds for each language by itself: the short es text does not make up for an
         // en text one character over 700.
         engine(c)["notes"] = {{"es", "x"}, {"en", std::string(701, 'e')}};
       },
       entry + "notes too long"},
      {"min launcher 1.8", [&](Json& c) { engine(c)["min_launcher"] = "1.8"; },
       entry + "invalid minimum launcher"},
      {"min launcher empty", [&](Json& c) { engine(c)["min_launcher"] = ""; }, ""},
      {"runtime path in other case",
       [&](Json& c) {
         // Each path is valid alone. The second is refused because paths are compared without
         // regard to case, as Windows does with file names.
         engine(c)["runtime_files"] =
             Json::array({{{"path", "xess/libxess.dll"}, {"sha256", std::string(64, 'd')}},
                          {{"path", "XESS/LIBXESS.DLL"}, {"sha256", std::string(64, 'd')}}});
       },
       entry + "invalid runtime file"},
      {"97 runtime files",
       [&](Json& c) {
         // The names f0 to f96 are valid and distinct, so only their number can be at fault.
         engine(c)["runtime_files"] = Json::array();
         for (int i = 0; i < 97; ++i) {
           engine(c)["runtime_files"].push_back(
               {{"path", "f" + std::to_string(i)}, {"sha256", std::string(64, 'd')}});
         }
       },
       entry + "too many runtime files"},
      {"same tag twice", [](Json& c) { c["engines"].push_back(valid_engine()); },
       "catalog lists v3.0.0 twice"},
      {"tags differing in case",
       [](Json& c) {
         // Unlike runtime paths, tags are compared with case, so these count as two versions.
         c["engines"].push_back(valid_engine("v3.0.0-RC1"));
         c["engines"].push_back(valid_engine("v3.0.0-rc1"));
       },
       ""},
      {"first fault wins",
       [&](Json& c) {
         // Three faults are planted, and the expected message names only the first. This fixes the
         // order of the checks: name before ZIP size, and the first engine before the tag of the
         // second.
         engine(c)["name"] = "";
         engine(c)["zip_size"] = 0;
         c["engines"].push_back(valid_engine("bad"));
       },
       entry + "invalid name"},
  };
  for (const auto& c : cases) {
    // A new document for each case keeps the changes from piling up.
    Json doc = valid_catalog();
    c.change(doc);
    auto parsed = parse_catalog(doc.dump());
    if (c.error.empty()) {
      // The streamed text is evaluated only when the check fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(parsed) << c.what << ": " << parsed.error();
    } else {
      EXPECT_EQ(parsed, std::unexpected(c.error)) << c.what;
    }
  }
}

TEST(ParseCatalog, ReadingFaultsAreWrappedWithTheirPosition) {
  // Each pair holds a text and the start of its error. Positions point at the last character read:
  // the missing schema is noticed at the closing brace, column 14, and the null tag at the end of
  // null, column 34. For the empty text only the wrapping prefix is checked.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"engines":[]})", "catalog: missing field `schema` at line 1 column 14"},
      {R"({"schema":1})", "catalog: missing field `engines`"},
      {R"({"schema":1,"schema":1,"engines":[]})", "catalog: duplicate field `schema`"},
      {R"({"schema":1,"engines":[{"tag":null,"name":"n","zip_name":"a","zip_sha256":"b","zip_size":1,"parts":[]}]})",
       "catalog: invalid type: null, expected a string at line 1 column 34"},
      {R"({"schema":1.0,"engines":[]})",
       "catalog: invalid type: floating point `1.0`, expected u32"},
      {R"({"schema":"1","engines":[]})", "catalog: invalid type: string \"1\", expected u32"},
      // The length named is the position of the first required field missing: zip_name
      // (published, at 2, is optional).
      {R"([1,"2026",[["v3.0.0","n"]]])",
       "catalog: invalid length 3, expected struct Engine with 12 elements"},
      {R"({"schema":1,"engines":[5]})",
       "catalog: invalid type: integer `5`, expected struct Engine"},
      {"", "catalog: "},
      {"\xEF\xBB\xBF{}", "catalog: expected value at line 1 column 1"},
  };
  for (const auto& [text, prefix] : cases) {
    auto parsed = parse_catalog(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().starts_with(prefix)) << text << " -> " << parsed.error();
  }
  // Array form with defaults for the optional fields at the end.
  EXPECT_TRUE(parse_catalog(R"([1,"g",[["v3.0.0","n","","a.zip",")" + std::string(64, 'a') +
                            R"(",1,[["a.zip.001",1,")" + std::string(64, 'b') + R"("]]]]])"));
  // Spaces, tabs and line breaks may surround the document, but any other text after it is an
  // error.
  EXPECT_TRUE(parse_catalog(" \t\r\n" + valid_catalog().dump() + "\n "));
  EXPECT_FALSE(parse_catalog(valid_catalog().dump() + " x"));
}

// A document from outside may nest its ignored values as deep as its size allows; the reader
// stops at a fixed depth instead of building (and later tearing down) a tree that deep.
TEST(ParseCatalog, DeeplyNestedValuesAreRefused) {
  Json shallow = valid_catalog();
  shallow["x"] = Json::parse(std::string(100, '[') + std::string(100, ']'));
  EXPECT_TRUE(parse_catalog(shallow.dump()));

  // Each level takes two bytes, and the 16 spare bytes leave room for the 6 around the brackets.
  // The text thus stays under kCatalogByteLimit, and the depth is what stops the reader, not the
  // size.
  const std::size_t depth = (kCatalogByteLimit - 16) / 2;
  std::string deep = R"({"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  auto parsed = parse_catalog(deep);
  ASSERT_FALSE(parsed);
  EXPECT_TRUE(parsed.error().starts_with("catalog: recursion limit exceeded at line 1 column "))
      << parsed.error();
}

TEST(ParseCatalog, SizeLimitComesBeforeReading) {
  std::string doc = valid_catalog().dump();
  // Padding with spaces keeps the document valid, so the one extra space below can fail only on
  // length.
  std::string exact = doc + std::string(kCatalogByteLimit - doc.size(), ' ');
  EXPECT_TRUE(parse_catalog(exact));
  EXPECT_EQ(parse_catalog(exact + " "), std::unexpected(std::string("catalog too big")));
}

TEST(RuntimePath, Rules) {
  for (const char* good : {"SDL3.dll", "fsr/amd x.dll", "a/b/c_d-e.f"}) {
    EXPECT_TRUE(is_valid_runtime_path(good)) << good;
  }
  // Together these refusals keep a path relative and below its starting folder: no leading slash,
  // drive colon, backslash, or empty, . or .. segment. Bytes outside ASCII and more than 160
  // characters are refused too.
  for (std::string bad :
       std::vector<std::string>{"/a", "a//b", "a/", "./a", "a/../b", "c:a", "a\\b", "",
                                "a/\xC3\xA9", std::string(161, 'a')}) {
    EXPECT_FALSE(is_valid_runtime_path(bad)) << bad;
  }
  EXPECT_TRUE(is_valid_runtime_path(std::string(160, 'a')));
}

TEST(BuiltinCatalog, PassesAndHoldsTheTwoEngines) {
  ASSERT_TRUE(parse_catalog(builtin_catalog_text()));
  // The built-in list runs from oldest to newest, the reverse of what catalog_engines() returns.
  const auto& engines = builtin_engines();
  ASSERT_EQ(engines.size(), 2u);
  EXPECT_EQ(engines[0].tag, "v2.4.0");
  // Exact values are pinned because a mistaken edit of the built-in text could still parse. A
  // wanted change there has to be repeated here.
  EXPECT_EQ(engines[0].zip_size, 158'760'692u);
  EXPECT_TRUE(engines[0].runtime_files.empty());
  EXPECT_FALSE(engines[0].reprepare);
  EXPECT_EQ(engines[1].tag, "v2.5.0");
  EXPECT_EQ(engines[1].parts.size(), 4u);
  EXPECT_EQ(engines[1].parts[3].size, 7'953'788u);
  EXPECT_EQ(engines[1].min_launcher, "1.8.0");
  EXPECT_EQ(engines[1].runtime_files.size(), 8u);
  EXPECT_EQ(engines[1].runtime_files[1].path, "D3D12/D3D12Core.dll");
  EXPECT_FALSE(engines[1].channel);
}

}  // namespace
}  // namespace pm
