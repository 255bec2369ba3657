/*
 * Feeds `read_args` JSON values and raw byte payloads against lists of keys and kinds, and
 * compares the values it gives back or the exact text of its failure. A table covers one key of
 * one kind at a time; the tests after it cover what shows only with several keys, such as the
 * order of reading, the stop at the first failure and the exact match of key names. Expected
 * failures are put together with `wrapped`, `missing` and `raw`, so a row states the inner reason
 * and the key and command name are added around it. The remaining tests cover the configuration
 * record and raw payloads with an unpaired surrogate escape.
 */
#include "commands/args.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "state/config.hpp"
#include "support/arg_texts.hpp"
#include "util/folder_text.hpp"

namespace pm {
namespace {

using Payload = std::variant<Json, RawPayload>;

Json parse(std::string_view text) { return Json::parse(text); }

using test::missing;
using test::raw;
using test::wrapped;

// One key of one kind, against every shape of value the page can send: what is accepted, and
// the exact text of each refusal.
struct KindCase {
  ArgKind kind;
  const char* args;   // JSON text; "RAW" for a raw byte payload
  const char* error;  // nullptr: accepted; otherwise the unwrapped failure text
};

// GoogleTest finds this overload through the parameter's namespace and uses it to describe a
// failing row; without it a row would be printed as the bytes of the struct.
void PrintTo(const KindCase& c, std::ostream* out) {
  *out << "kind " << static_cast<int>(c.kind) << ' ' << c.args;
}

class ReadOneKey : public ::testing::TestWithParam<KindCase> {};

TEST_P(ReadOneKey, AcceptsOrRefusesWithTheExactText) {
  const KindCase& c = GetParam();
  // The key `v` and the command name `cmd` are spelled out again in `kMissing` and `kRaw`, so all
  // of these have to change together.
  const std::vector<ArgSpec> specs = {{"v", c.kind}};
  // `RAW` is not valid JSON and so cannot clash with a row's own text. The bytes sent for it spell
  // an object with a good `v`, so their refusal comes from the form of the payload and not from a
  // missing key or a wrong type.
  Payload payload = std::string_view(c.args) == "RAW" ? Payload(RawPayload{"{\"v\":\"x\"}"})
                                                      : Payload(parse(c.args));
  auto args = read_args("cmd", specs, payload);
  if (c.error == nullptr) {
    // The streamed message is evaluated only when the check fails, so `error()` is not asked of a
    // successful result.
    EXPECT_TRUE(args.has_value()) << args.error();
  } else {
    // This has to be fatal, because the next line reads an error that exists only when the reading
    // failed.
    ASSERT_FALSE(args.has_value());
    EXPECT_EQ(args.error(), wrapped("v", "cmd", c.error));
  }
}

// Only the inner reason stands here; the test passes it through `wrapped` before it compares. It
// is also the reason given for a payload that is no object, since an array, a text or null holds
// no key `v`.
const char* const kMissing = "command cmd missing required key v";
const char* const kRaw =
    "command cmd expected a value for key v but the IPC call used a bytes payload";

// The reason names what was found and then what was expected: numbers and booleans show their
// value in backquotes, strings in double quotes, and null, sequences and maps only their type. For
// lists and maps the expected word tells how deep the reading got: `{"v":null}` as a `TextList`
// expects a sequence, while `{"v":["a",1]}` passes that step, fails on its second element and
// expects a string. The optional kinds take a missing key, null or a payload that is no object as
// absent, yet still refuse a value of the wrong type.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadOneKey,
    ::testing::Values(
        // text
        KindCase{ArgKind::Text, R"({"v":"x"})", nullptr},
        KindCase{ArgKind::Text, R"({"v":""})", nullptr}, KindCase{ArgKind::Text, R"({})", kMissing},
        KindCase{ArgKind::Text, R"({"V":"x"})", kMissing},  // keys are case-sensitive
        KindCase{ArgKind::Text, R"({"v":null})", "invalid type: null, expected a string"},
        KindCase{ArgKind::Text, R"({"v":5})", "invalid type: integer `5`, expected a string"},
        KindCase{ArgKind::Text, R"({"v":-5})", "invalid type: integer `-5`, expected a string"},
        KindCase{ArgKind::Text, R"({"v":1.5})",
                 "invalid type: floating point `1.5`, expected a string"},
        KindCase{ArgKind::Text, R"({"v":true})", "invalid type: boolean `true`, expected a string"},
        KindCase{ArgKind::Text, R"({"v":["x"]})", "invalid type: sequence, expected a string"},
        KindCase{ArgKind::Text, R"({"v":{}})", "invalid type: map, expected a string"},
        KindCase{ArgKind::Text, R"(["x"])", kMissing},  // not an object
        KindCase{ArgKind::Text, R"("v")", kMissing}, KindCase{ArgKind::Text, R"(null)", kMissing},
        KindCase{ArgKind::Text, "RAW", kRaw},
        // optional text
        KindCase{ArgKind::OptionalText, R"({"v":"x"})", nullptr},
        KindCase{ArgKind::OptionalText, R"({})", nullptr},
        KindCase{ArgKind::OptionalText, R"({"v":null})", nullptr},
        KindCase{ArgKind::OptionalText, R"(null)", nullptr},
        KindCase{ArgKind::OptionalText, R"([1])", nullptr},
        KindCase{ArgKind::OptionalText, R"({"v":false})",
                 "invalid type: boolean `false`, expected a string"},
        KindCase{ArgKind::OptionalText, "RAW", kRaw},  // a raw payload fails every kind
        // boolean
        KindCase{ArgKind::Boolean, R"({"v":true})", nullptr},
        KindCase{ArgKind::Boolean, R"({"v":false})", nullptr},
        KindCase{ArgKind::Boolean, R"({})", kMissing},
        KindCase{ArgKind::Boolean, R"({"v":null})", "invalid type: null, expected a boolean"},
        KindCase{ArgKind::Boolean, R"({"v":"true"})",
                 "invalid type: string \"true\", expected a boolean"},
        KindCase{ArgKind::Boolean, R"({"v":1})", "invalid type: integer `1`, expected a boolean"},
        KindCase{ArgKind::Boolean, R"({"v":0})", "invalid type: integer `0`, expected a boolean"},
        KindCase{ArgKind::Boolean, R"([true])", kMissing}, KindCase{ArgKind::Boolean, "RAW", kRaw},
        // optional boolean
        KindCase{ArgKind::OptionalBoolean, R"({"v":false})", nullptr},
        KindCase{ArgKind::OptionalBoolean, R"({})", nullptr},
        KindCase{ArgKind::OptionalBoolean, R"({"v":null})", nullptr},
        KindCase{ArgKind::OptionalBoolean, R"({"v":"yes"})",
                 "invalid type: string \"yes\", expected a boolean"},
        KindCase{ArgKind::OptionalBoolean, "RAW", kRaw},
        // list of texts
        KindCase{ArgKind::TextList, R"({"v":[]})", nullptr},
        KindCase{ArgKind::TextList, R"({"v":["a","b"]})", nullptr},
        KindCase{ArgKind::TextList, R"({})", kMissing},
        KindCase{ArgKind::TextList, R"({"v":null})", "invalid type: null, expected a sequence"},
        KindCase{ArgKind::TextList, R"({"v":"a"})",
                 "invalid type: string \"a\", expected a sequence"},
        KindCase{ArgKind::TextList, R"({"v":{"0":"a"}})", "invalid type: map, expected a sequence"},
        KindCase{ArgKind::TextList, R"({"v":["a",1]})",
                 "invalid type: integer `1`, expected a string"},
        KindCase{ArgKind::TextList, R"({"v":["a",null]})", "invalid type: null, expected a string"},
        KindCase{ArgKind::TextList, R"({"v":[["a"]]})",
                 "invalid type: sequence, expected a string"},
        KindCase{ArgKind::TextList, "RAW", kRaw},
        // settings map
        KindCase{ArgKind::SettingsMap, R"({"v":{}})", nullptr},
        KindCase{ArgKind::SettingsMap, R"({"v":{"PELLMAR_A":"1"}})", nullptr},
        KindCase{ArgKind::SettingsMap, R"({})", kMissing},
        KindCase{ArgKind::SettingsMap, R"({"v":null})", "invalid type: null, expected a map"},
        KindCase{ArgKind::SettingsMap, R"({"v":[]})", "invalid type: sequence, expected a map"},
        KindCase{ArgKind::SettingsMap, R"({"v":"a=1"})",
                 "invalid type: string \"a=1\", expected a map"},
        KindCase{ArgKind::SettingsMap, R"({"v":{"A":"1","B":2}})",
                 "invalid type: integer `2`, expected a string"},
        KindCase{ArgKind::SettingsMap, R"({"v":{"A":true}})",
                 "invalid type: boolean `true`, expected a string"},
        KindCase{ArgKind::SettingsMap, "RAW", kRaw}));

TEST(ReadArgs, GivesTheValuesInTheOrderOfTheSpecs) {
  // The position in this list is the index the accessors take below: `tag` is 0 and `settings` is
  // 8. `zip` is left out of the payload and `safe` is sent as null, which covers both forms of
  // absence.
  const std::vector<ArgSpec> specs = {{"tag", ArgKind::Text},
                                      {"note", ArgKind::OptionalText},
                                      {"zip", ArgKind::OptionalText},
                                      {"force", ArgKind::OptionalBoolean},
                                      {"safe", ArgKind::OptionalBoolean},
                                      {"auto", ArgKind::OptionalBoolean},
                                      {"measure", ArgKind::Boolean},
                                      {"ids", ArgKind::TextList},
                                      {"settings", ArgKind::SettingsMap}};
  // The keys come in another order than the specs, with one that no spec asks for. An index that
  // followed the payload would give the settings at 0, where `tag` is expected.
  auto args = read_args("cmd", specs, parse(R"({
      "settings": {"Z_LAST": "z", "A_FIRST": "a", "M": ""},
      "ids": ["one", "", "three"], "measure": false, "auto": true, "safe": null,
      "force": false, "note": "", "tag": "v2.4.0", "ignored": 7})"));
  ASSERT_TRUE(args.has_value()) << args.error();
  EXPECT_EQ(args->text(0), "v2.4.0");
  EXPECT_EQ(args->optional_text(1), std::optional<std::string>(""));  // empty is not absent
  EXPECT_EQ(args->optional_text(2), std::nullopt);
  EXPECT_EQ(args->optional_boolean(3), std::optional<bool>(false));  // false is not absent
  EXPECT_EQ(args->optional_boolean(4), std::nullopt);                // null is absent
  EXPECT_EQ(args->optional_boolean(5), std::optional<bool>(true));
  EXPECT_FALSE(args->boolean(6));
  // The empty text in the middle keeps its place; dropping it would shift `three` from position 2
  // to 1.
  EXPECT_EQ(args->text_list(7), (std::vector<std::string>{"one", "", "three"}));
  // The settings keep the order the page sent them in.
  EXPECT_EQ(args->settings(8), (SettingsMap{{"Z_LAST", "z"}, {"A_FIRST", "a"}, {"M", ""}}));
}

TEST(ReadArgs, NoSpecsAcceptAnything) {
  // The explicit length 2 keeps the leading zero byte of the first raw payload. Without it the
  // string would end at that byte and only repeat the empty payload at the end of the list.
  for (const Payload& payload :
       {Payload(Json()), Payload(parse("[1,2]")), Payload(parse("\"x\"")), Payload(parse("{}")),
        Payload(RawPayload{std::string("\x00\xff", 2)}), Payload(RawPayload{})}) {
    EXPECT_TRUE(read_args("get_state", {}, payload).has_value());
  }
}

TEST(ReadArgs, TheFirstFailureEndsTheReading) {
  // The order of this list decides which error is given, not the order of the payload. With
  // `{"tag":"v","prepared":"x","safe":"y"}` the tag passes, `prepared` fails on `x`, and the bad
  // `safe` goes unmentioned. A null `prepared` counts as absent, so that row gets as far as
  // `safe`.
  const std::vector<ArgSpec> specs = {
      {"tag", ArgKind::Text}, {"prepared", ArgKind::OptionalBoolean}, {"safe", ArgKind::Boolean}};
  struct Row {
    const char* args;
    // An owning string is needed because `wrapped` builds the text at run time; a pointer into its
    // temporary result would dangle once the row was built.
    std::string error;
  };
  const Row rows[] = {
      {R"({})", wrapped("tag", "play", missing("play", "tag"))},
      {R"({"prepared":"x","safe":"y"})", wrapped("tag", "play", missing("play", "tag"))},
      {R"({"tag":1,"prepared":"x"})",
       wrapped("tag", "play", "invalid type: integer `1`, expected a string")},
      {R"({"tag":"v","prepared":"x","safe":"y"})",
       wrapped("prepared", "play", "invalid type: string \"x\", expected a boolean")},
      {R"({"tag":"v","prepared":null,"safe":"y"})",
       wrapped("safe", "play", "invalid type: string \"y\", expected a boolean")},
      {R"({"tag":"v","prepared":true})", wrapped("safe", "play", missing("play", "safe"))},
  };
  for (const Row& row : rows) {
    auto args = read_args("play", specs, parse(row.args));
    ASSERT_FALSE(args.has_value()) << row.args;
    EXPECT_EQ(args.error(), row.error) << row.args;
  }
  // These bytes would satisfy `tag` if they were read as JSON, yet the first spec already refuses
  // them.
  auto raw_args = read_args("play", specs, RawPayload{"{\"tag\":\"v\"}"});
  ASSERT_FALSE(raw_args.has_value());
  EXPECT_EQ(raw_args.error(), wrapped("tag", "play", raw("play", "tag")));
}

TEST(ReadArgs, KeysAreMatchedExactly) {
  const std::vector<ArgSpec> specs = {{"includeDump", ArgKind::Boolean}};
  // The near misses differ from the key by an underscore, by case, by a trailing space and by a
  // capital first letter. The error names the key the spec asks for, not the one that was sent.
  for (const char* args : {R"({"include_dump":true})", R"({"includedump":true})",
                           R"({"includeDump ":true})", R"({"IncludeDump":true})"}) {
    auto read = read_args("report_make", specs, parse(args));
    ASSERT_FALSE(read.has_value()) << args;
    EXPECT_EQ(read.error(),
              wrapped("includeDump", "report_make", missing("report_make", "includeDump")));
  }
  // The same value under the exact key is accepted, which shows that the spelling alone caused the
  // refusals above.
  auto read = read_args("report_make", specs, parse(R"({"includeDump":true})"));
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->boolean(0));
}

// The configuration record is read by the configuration's own reader; its failures carry the
// reader's words inside the wrapped text.
TEST(ConfigRecord, IsReadAsTheConfiguration) {
  const std::vector<ArgSpec> specs = {{"config", ArgKind::ConfigRecord}};
  // The raw literal keeps both backslashes of `D:\\Game` and JSON turns them into one. The
  // ordinary literal in the comparison below reaches the same single backslash through the C++
  // escape.
  auto ok =
      read_args("save_config", specs, parse(R"({"config":{"game_dir":"D:\\Game","not_a_key":1}})"));
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(ok->record<Config>(0).game_dir, "D:\\Game");
  // An unknown key is no failure, but it is not kept either: the record written back to JSON no
  // longer has it.
  EXPECT_FALSE(config_to_json(ok->record<Config>(0)).contains("not_a_key"));

  const std::string prefix = "invalid args `config` for command `save_config`: ";
  // Null is refused by the reader like any other value that is no record; it does not count as a
  // missing key. Only the prefix and the name of the struct are checked, so the rest of the
  // reader's wording may change.
  for (const char* args : {R"({"config":"en"})", R"({"config":null})", R"({"config":5})"}) {
    auto bad = read_args("save_config", specs, parse(args));
    ASSERT_FALSE(bad.has_value()) << args;
    EXPECT_TRUE(bad.error().starts_with(prefix)) << bad.error();
    EXPECT_NE(bad.error().find("struct Config"), std::string::npos) << bad.error();
  }
  // A number sent as text is not converted: `"80"` fails, and the message has to mention the type
  // `u32`.
  auto typed = read_args("save_config", specs, parse(R"({"config":{"texture_room":"80"}})"));
  ASSERT_FALSE(typed.has_value());
  EXPECT_NE(typed.error().find("u32"), std::string::npos) << typed.error();

  // Without the key the reader has nothing to read, so the whole text is the usual one for a
  // missing key and can be compared exactly.
  auto gone = read_args("save_config", specs, parse(R"({"settings":{}})"));
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), wrapped("config", "save_config", missing("save_config", "config")));
}

// A raw payload that is JSON but for an unpaired surrogate escape in a path the player chose
// fails with the path's own refusal; every other raw payload, one with the surrogate elsewhere
// included, stays a bytes payload, and the arguments before the path are read as usual.
TEST(ReadArgs, AnUnpairedSurrogateInAChosenPathGetsThePathsRefusal) {
  // `which` stands before `path`, so a fault in `which` decides the error even when the path holds
  // an unpaired surrogate too.
  const std::vector<ArgSpec> open_folder = {{"which", ArgKind::Text},
                                            {"path", ArgKind::OptionalText}};
  const std::vector<ArgSpec> save_config = {{"config", ArgKind::ConfigRecord}};
  // This refusal is compared bare, without `wrapped`: it carries neither the key nor the command
  // name.
  const std::string refused(kFolderNotUnicodeText);
  // A body that stays a bytes payload is refused at the first spec, so this text names `which`
  // even in the rows that are about the path.
  const std::string bytes_which = wrapped("which", "open_folder", raw("open_folder", "which"));
  struct Row {
    const std::vector<ArgSpec>* specs;
    const char* body;
    std::string error;
  };
  const Row rows[] = {
      {&open_folder, R"({"which":"backups","path":"C:\\a\ud800b"})", refused},
      {&open_folder, R"({"which":"backups","path":"C:\\a\uDBFF"})", refused},
      {&open_folder, R"({"which":"backups","path":"\udc00"})", refused},  // a low one alone
      {&open_folder, R"({"which":"backups","path":"\ud800\ud83d\ude00"})", refused},
      {&open_folder, R"({"which":"backups","path":"\ude00\ud83d"})", refused},
      // A pair is no fault, and an escaped backslash starts no escape.
      {&open_folder, R"({"which":"backups","path":"\ud83d\ude00"})", bytes_which},
      {&open_folder, R"({"which":"backups","path":"\\ud800"})", bytes_which},
      // Elsewhere than in the path, and in a text that is no JSON for another reason.
      {&open_folder, R"({"which":"\ud800","path":"C:\\a"})", bytes_which},
      {&open_folder, R"({"which":"\ud800","path":"C:\\a\ud800"})", bytes_which},
      {&open_folder, R"({"which":"backups","path":"C:\\a","x":"\ud800"})", bytes_which},
      {&open_folder, R"({"which":"backups","path":"\ud800",})", bytes_which},
      // The arguments before the path are read as they are otherwise.
      {&open_folder, R"({"path":"\ud800"})",
       wrapped("which", "open_folder", missing("open_folder", "which"))},
      {&open_folder, R"({"which":5,"path":"\ud800"})",
       wrapped("which", "open_folder", "invalid type: integer `5`, expected a string")},
      {&save_config, R"({"config":{"game_dir":"D:\\Juego\udfff"}})", refused},
      {&save_config, R"({"config":{"game_dir":"D:\\Juego","selected":"\ud800"}})",
       wrapped("config", "save_config", raw("save_config", "config"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.body);
    // The address of the spec list also tells which command the row is for, so rows must point at
    // the two lists above and not at copies.
    auto args = read_args(row.specs == &open_folder ? "open_folder" : "save_config", *row.specs,
                          RawPayload{row.body});
    ASSERT_FALSE(args.has_value());
    EXPECT_EQ(args.error(), row.error);
  }
  // A key that names a path in one command is nothing special in a kind that takes no text.
  const std::vector<ArgSpec> flag = {{"path", ArgKind::Boolean}};
  auto args = read_args("cmd", flag, RawPayload{R"({"path":"\ud800"})"});
  ASSERT_FALSE(args.has_value());
  EXPECT_EQ(args.error(), wrapped("path", "cmd", raw("cmd", "path")));
}

TEST(ConfigRecord, IsNotReadAfterAnEarlierFailure) {
  const std::vector<ArgSpec> specs = {{"tag", ArgKind::Text}, {"config", ArgKind::ConfigRecord}};
  // Both arguments are bad here. Had the record been read at all, its reader's complaint about the
  // text could have taken the place of the missing `tag`.
  auto bad = read_args("cmd", specs, parse(R"({"config":"not a config"})"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), wrapped("tag", "cmd", missing("cmd", "tag")));
}

}  // namespace
}  // namespace pm
