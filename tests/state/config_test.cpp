/*
 * Fixes how config.json is read, written and changed. Writing is compared byte for byte with
 * golden files, and reading is tested on broken, partial and array-shaped files, where an unusable
 * one gives the default configuration. That default depends on the graphics adapters, which the
 * tests set through the fakes of the data folder. The page's `config` argument goes through a
 * stricter reader that corrects nothing and names the error. The remaining tests cover
 * update_config and record_rt_start, which read, change and write as one step, also when threads
 * compete.
 */
#include "state/config.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "state/gpu.hpp"
#include "support/data_folder.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using test::DataFolder;

// The folder comes from a macro set by the build, so the golden files are found whatever the
// working directory is.
const fs::path kGolden = fs::path(PM_TEST_SOURCE_DIR) / "state" / "golden";

// Takes the content out without a check, so the named file has to exist.
std::string golden(const char* name) { return *DataFolder::read_file(kGolden / name); }

// The configuration load_config gives when there is no usable file and no AMD adapter: a fresh
// record with just these two sizes filled in.
Config plain_default() {
  Config c;
  c.texture_room = 80;
  c.texture_reserve_mb = 3072;
  return c;
}

// The record the golden file config_full.json holds.
Config full_config() {
  Config c;
  // The quotes, backslashes and non-ASCII letter here, and the tab in `install_dir`, make the
  // comparison cover escaping as well as layout.
  c.game_dir = "C:\\Games\\Forza \"H5\" \xC3\xB1";
  c.selected = "v2.4.0";
  c.skip_preparation = true;
  c.texture_room = 85;
  c.texture_reserve_mb = 3072;
  c.experiment = "rt-lite";
  c.ray_tracing = true;
  c.frame_generator = "fsr";
  c.quality = "quality";
  // 4294967295 is the largest value a 32-bit unsigned count can hold; it has to be written and
  // read back without loss or sign.
  c.rt_prepared = {{"v2.4.0", 4294967295u}, {"v2.10.0", 1}};
  Profile mine;
  mine.settings = {{"PELLMAR_MENU_PICTURE", "series-x"}, {"PELLMAR_ANISOTROPY", ""}};
  mine.texture_room = 90;
  mine.rt_chosen = true;
  mine.frame_generator = "xess";
  mine.hdr_on = true;
  Profile zz;
  zz.hdr_off = true;
  zz.f10 = TextMap{};
  c.profiles = {{"Zz", zz}, {"Mine", mine}};
  c.cpu_build = "znver2";
  c.defaults_round = 1;
  c.own_picture = "1080p-fsr";
  c.ultrawide = "off";
  c.f10 = {{"vsync", "on"}, {"gamma", "15"}};
  c.install_dir = "D:\\Motor\tTab";
  c.auto_update_off = true;
  return c;
}

TEST(ConfigFile, WrittenByteForByte) {
  DataFolder data;
  ASSERT_TRUE(write_config(full_config()));
  EXPECT_EQ(data.config_text(), golden("config_full.json"));
  EXPECT_FALSE(fs::exists(data.launcher_dir() / "config.tmp"));
  // Comparing the records, and not just the text, proves that the reader undoes the writer's
  // escaping and finds each field again.
  EXPECT_EQ(load_config(), full_config()) << "what is written reads back the same";

  // The second write goes over the full record, and the exact comparison shows that nothing of it
  // is left.
  ASSERT_TRUE(write_config(plain_default()));
  EXPECT_EQ(data.config_text(), golden("config_default.json"));
}

TEST(ConfigFile, LinuxProtonWrittenOnlyWhenSet) {
  DataFolder data;
  Config c = plain_default();
  c.linux_proton = "GE-Proton9";
  ASSERT_TRUE(write_config(c));
  // The search text spans the neighbouring line, so it fixes the place and the indentation too:
  // directly before `tables_path`.
  EXPECT_NE(data.config_text()->find("  \"linux_proton\": \"GE-Proton9\",\n  \"tables_path\""),
            std::string::npos);
}

TEST(ConfigFile, WriteWithoutLocalAppData) {
  DataFolder data;
  // Without this variable there is no folder to write to. Writing reports that, while reading
  // quietly falls back to the default.
  data.forget_local_app_data();
  EXPECT_EQ(write_config(plain_default()).error(), "LOCALAPPDATA is not set");
  EXPECT_EQ(load_config(), plain_default());
}

// Every one of these files is unusable as a whole: the default configuration is answered.
TEST(ConfigFile, UnusableFilesGiveTheDefault) {
  using namespace std::string_literals;
  // Numbers must be plain unsigned integers as written: 80.0 and 8e1 both equal 80 and are still
  // refused, and 4294967296 is one more than 32 bits can hold. The text with the NUL needs the `s`
  // suffix, because a plain literal would end at the NUL when turned into a string and the junk
  // behind it would be lost.
  const std::pair<std::string, std::string> cases[] = {
      {"empty", ""},
      {"blank", " \r\n\t"},
      {"truncated", R"({"game_dir": "C:\\G", "texture_room": 9)"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"not UTF-8", "{\"game_dir\": \"C:\\\\J\xE4ger\"}"},
      {"repeated key", R"({"quality": "quality", "quality": "performance"})"},
      {"trailing character", "{}x"},
      {"second value", "{} {}"},
      {"NUL and more after the value", "{\"game_dir\": \"x\"}\0junk"s},
      {"a string", R"("config")"},
      {"a number", "5"},
      {"null", "null"},
      {"text as null", R"({"game_dir": null})"},
      {"u32 as string", R"({"texture_room": "80"})"},
      {"u32 negative", R"({"texture_room": -1})"},
      {"u32 negative zero", R"({"texture_room": -0})"},
      {"u32 with fraction", R"({"texture_room": 80.0})"},
      {"u32 with exponent", R"({"texture_room": 8e1})"},
      {"u32 too large", R"({"texture_reserve_mb": 4294967296})"},
      {"flag as number", R"({"hdr_off": 1})"},
      {"map as array", R"({"f10": []})"},
      {"map value of wrong kind", R"({"rt_prepared": {"v2.4.0": "1"}})"},
      {"profiles null", R"({"profiles": null})"},
      {"profile with string room", R"({"profiles": {"a": {"texture_room": "90"}}})"},
      {"profile with null hdr_on", R"({"profiles": {"a": {"hdr_on": null}}})"},
      {"profile repeats a field", R"({"profiles": {"a": {"quality": "", "quality": ""}}})"},
      {"profile as number", R"({"profiles": {"a": 5}})"},
      {"profile array of ten",
       R"({"profiles": {"a": [{},0,false,false,"","",null,false,null,1]}})"},
      {"thirty-six values", "[" + std::string(35 * 3, ' ') + "]"},
      {"deep nesting", R"({"x": )" + std::string(200, '[') + std::string(200, ']') + "}"},
  };
  for (const auto& [name, text] : cases) {
    DataFolder data;
    // An AMD adapter makes the default recognizable. Only an unusable file brings in the adapter's
    // values, such as "fsr"; a file that was accepted, even an empty object, would leave them out
    // and fail the comparison.
    data.fakes.gpus.list = {{"Radeon RX 7800 XT", 0x1002, 0x747E, 16ull << 30}};
    std::string content = text;
    // The text in the table is a placeholder. The real one is an array of 36 values, one more than
    // the record has fields.
    if (name == "thirty-six values") {
      content =
          "[\"\",\"\",\"\",\"\",false,0,0,\"\",false,false,\"\",false,\"\",{},{},\"\",0,"
          "false,\"\",\"\",\"\",false,\"\",\"\",false,{},\"\",false,0,0,0,\"\",\"\","
          "false,false,false]";
    }
    data.write_config(content);
    Config expected = plain_default();
    expected.frame_generator = "fsr";
    expected.ray_tracing = true;
    expected.own_picture = "1080p-fsr";
    EXPECT_EQ(load_config(), expected) << name;
  }
}

TEST(ConfigFile, ReadingRules) {
  DataFolder data;
  data.fakes.gpus.list = {{"Radeon RX 7800 XT", 0x1002, 0x747E, 16ull << 30}};

  // The same AMD adapter as in the previous test, but now the file is usable, so the adapter has
  // no say.
  data.write_config("{}");
  EXPECT_EQ(load_config(), plain_default()) << "an empty object takes no GPU rule";

  // Zero counts as "not set" for these two sizes. Other numbers are taken as they are: the 120 in
  // the next file stays 120 on reading, although save_config would limit it to 97.
  data.write_config(R"({"texture_room": 0, "texture_reserve_mb": 0})");
  EXPECT_EQ(load_config(), plain_default()) << "stored zeros read as 80 and 3072";

  data.write_config(
      R"({"texture_room": 120, "unknown": [1, {"deep": null}], "ray_tracing": true})");
  Config c = load_config();
  EXPECT_EQ(c.texture_room, 120u) << "no other correction";
  EXPECT_TRUE(c.ray_tracing);

  // All 35 values: the last one, auto_update_off, is read too.
  data.write_config(
      "[\"C:\\\\G\",\"\",\"\",\"v2.5.0\",false,0,0,\"\",false,false,\"\",false,\"\",{},{},\"\",0,"
      "false,\"\",\"\",\"\",false,\"\",\"\",false,{},\"\",false,0,0,0,\"\",\"D:\\\\V\","
      "false,true]");
  c = load_config();
  EXPECT_EQ(c.game_dir, "C:\\G");
  EXPECT_EQ(c.selected, "v2.5.0");
  EXPECT_EQ(c.install_dir, "D:\\V");
  EXPECT_TRUE(c.auto_update_off);

  // An array is matched by position, here the game folder, linux_proton, tables_path and the
  // selected version. It may end early; the missing fields take their defaults, as `texture_room`
  // shows with 80.
  data.write_config(R"(["C:\\G", "proton", "T:\\t.bin", "v2.4.0"])");
  c = load_config();
  EXPECT_EQ(c.game_dir, "C:\\G");
  EXPECT_EQ(c.linux_proton, "proton");
  EXPECT_EQ(c.tables_path, "T:\\t.bin");
  EXPECT_EQ(c.selected, "v2.4.0");
  EXPECT_EQ(c.texture_room, 80u);

  // A repeated key is harmless inside a map, where the later value wins, while a repeated field of
  // the record itself makes the file unusable. The second "a" is a profile in array form: its
  // settings, then 90 for `texture_room`, then true for `ray_tracing`. It replaces the first "a"
  // completely. White space around the value is allowed.
  data.write_config(
      " \n{\"f10\": {\"vsync\": \"on\", \"vsync\": \"off\"}, \"rt_prepared\": {\"v1.0.0\": 1, "
      "\"v1.0.0\": 2}, \"profiles\": {\"a\": {\"texture_room\": 1}, \"a\": [{}, 90, true]}}\r\n");
  c = load_config();
  EXPECT_EQ(c.f10, (TextMap{{"vsync", "off"}})) << "repeats inside maps keep the later value";
  EXPECT_EQ(c.rt_prepared.at("v1.0.0"), 2u);
  ASSERT_EQ(c.profiles.size(), 1u);
  EXPECT_EQ(c.profiles.at("a").texture_room, 90u);
  EXPECT_TRUE(c.profiles.at("a").ray_tracing);
  EXPECT_FALSE(c.profiles.at("a").hdr_off) << "missing array values are empty";

  // The unknown key holds an array, so the reader has to skip a nested value and not just a single
  // word.
  data.write_config(R"({"profiles": {"p": {"texture_room": 90, "other": [1, 2]}}})");
  c = load_config();
  Profile expected;
  expected.texture_room = 90;
  EXPECT_EQ(c.profiles.at("p"), expected);
}

TEST(ConfigFile, DefaultFollowsTheLargestAdapter) {
  struct Case {
    const char* name;
    std::vector<GpuAdapterInfo> adapters;
    bool amd_default;
  };
  // Intel adapters are left out of the comparison: 16 GiB of Intel memory against 4 GiB of AMD
  // still gives the AMD default. Between AMD and NVIDIA the larger memory decides, and with 8 GiB
  // each the one later in the list wins, so the order of the two tie cases matters.
  const Case cases[] = {
      {"none", {}, false},
      {"Intel only", {{"Intel Arc", 0x8086, 1, 16ull << 30}}, false},
      {"AMD", {{"Radeon", 0x1002, 1, 8ull << 30}}, true},
      {"NVIDIA larger",
       {{"Radeon", 0x1002, 1, 8ull << 30}, {"RTX", 0x10DE, 2, 12ull << 30}},
       false},
      {"tie: the later wins (NVIDIA)",
       {{"Radeon", 0x1002, 1, 8ull << 30}, {"RTX", 0x10DE, 2, 8ull << 30}},
       false},
      {"tie: the later wins (AMD)",
       {{"RTX", 0x10DE, 2, 8ull << 30}, {"Radeon", 0x1002, 1, 8ull << 30}},
       true},
      {"Intel larger than AMD",
       {{"Radeon", 0x1002, 1, 4ull << 30}, {"Intel", 0x8086, 3, 16ull << 30}},
       true},
  };
  for (const auto& c : cases) {
    // A new folder for each case, without a config.json, so that load_config has to build the
    // default from the adapters.
    DataFolder data;
    data.fakes.gpus.list = c.adapters;
    const Config config = load_config();
    EXPECT_EQ(config.frame_generator, c.amd_default ? "fsr" : "") << c.name;
    EXPECT_EQ(config.ray_tracing, c.amd_default) << c.name;
    EXPECT_EQ(config.own_picture, c.amd_default ? "1080p-fsr" : "") << c.name;
    // Ray tracing that the adapter switched on must not look like the user's own choice.
    EXPECT_FALSE(config.rt_chosen) << c.name;
    EXPECT_EQ(config.texture_room, 80u);
  }
}

TEST(ConfigFile, PageRecordReader) {
  DataFolder data;
  // In a stored file the same 0 would be read as 80. Here it stays 0, and the absent reserve is 0
  // too, so the command sees what the page really sent.
  auto read = deserialize_config_value(Json::parse(R"({"texture_room": 0, "zz": 1})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->texture_room, 0u) << "nothing is corrected";
  EXPECT_EQ(read->texture_reserve_mb, 0u);

  // The wording tells the kinds of error apart: -3 is an integer outside the range and so an
  // invalid value, while 1.5 is of the wrong type. Integers and fractions appear in backticks and
  // strings in double quotes, and tests of the dispatcher compare the same texts.
  const std::pair<const char*, const char*> errors[] = {
      {R"("x")", "invalid type: string \"x\", expected struct Config"},
      {R"({"linux_proton": null})", "invalid type: null, expected a string"},
      {R"({"profiles": 5})", "invalid type: integer `5`, expected a map"},
      {R"({"texture_room": -3})", "invalid value: integer `-3`, expected u32"},
      {R"({"texture_room": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"skip_intro": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      // Keys are visited in byte order: "frame_generator" before "texture_room".
      {R"({"texture_room": "a", "frame_generator": 1})",
       "invalid type: integer `1`, expected a string"},
      {R"({"profiles": {"p": "q"}})", "invalid type: string \"q\", expected struct Profile"},
  };
  for (const auto& [text, error] : errors) {
    auto result = deserialize_config_value(Json::parse(text));
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), error) << text;
  }
  Json too_long = Json::array();
  for (int i = 0; i < 36; ++i) too_long.push_back(nullptr);
  EXPECT_FALSE(deserialize_config_value(too_long));
}

// The page's `config` argument is read by the configuration reader before any body runs.
TEST(ConfigFile, ConfigArgumentOfTheDispatcher) {
  DataFolder data;
  auto refused = test::call_command("save_config", {{"config", "x"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "invalid args `config` for command `save_config`: invalid type: string \"x\", "
            "expected struct Config");
  refused = test::call_command("save_config", {{"config", {{"profiles", 5}}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "invalid args `config` for command `save_config`: invalid type: integer `5`, "
            "expected a map");
  // A missing argument gets the same opening words as a badly typed one, so the page can recognize
  // both in one way.
  refused = test::call_command("save_config", Json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "invalid args `config` for command `save_config`: command save_config missing "
            "required key config");
  // None of the three refusals may leave a file behind: the command's body has not run.
  EXPECT_FALSE(data.config_text());
}

TEST(ConfigFile, RecordRtStart) {
  DataFolder data;
  // The first flag says that this start is to be counted, the second that the version keeps its
  // own record. Only true followed by false raises the count.
  ASSERT_TRUE(record_rt_start({"v2.4.0", false, false}));
  EXPECT_FALSE(data.config_text()) << "nothing to count: nothing written";
  ASSERT_TRUE(record_rt_start({"v2.4.0", true, true}));
  EXPECT_FALSE(data.config_text()) << "the version keeps its own record";

  // The first count has to create config.json; the second has to read it back and go from 1 to 2.
  ASSERT_TRUE(record_rt_start({"v2.4.0", true, false}));
  EXPECT_EQ(load_config().rt_prepared.at("v2.4.0"), 1u);
  ASSERT_TRUE(record_rt_start({"v2.4.0", true, false}));
  EXPECT_EQ(load_config().rt_prepared.at("v2.4.0"), 2u);

  data.forget_local_app_data();
  EXPECT_EQ(record_rt_start({"v2.4.0", true, false}).error(), "LOCALAPPDATA is not set");
}

// A change that fails writes nothing; one that changes nothing rewrites the file only when
// asked to.
TEST(ConfigFile, UpdateWritesOnlyWhatTheChangeAllows) {
  DataFolder data;
  // The unknown key works as a marker: a rewrite drops it, so its presence proves that the file
  // was not touched.
  const std::string stored = "{\"selected\": \"v2.4.0\", \"not_a_field\": 1}";
  data.write_config(stored);
  auto refused = update_config([](Config& config) -> Status {
    // The change is made before the failure is returned, so this checks that a half-made change is
    // thrown away and not saved.
    config.selected = "v9.9.9";
    return fail("no");
  });
  EXPECT_EQ(refused.error(), "no");
  EXPECT_EQ(data.config_text(), stored);

  const auto unchanged = [](Config&) -> Status { return {}; };
  ASSERT_TRUE(update_config(unchanged, Rewrite::WhenChanged));
  EXPECT_EQ(data.config_text(), stored);
  // Without the second argument the file is rewritten even though nothing changed. The text then
  // equals the serialized record, so the marker is gone and the selected version remains.
  ASSERT_TRUE(update_config(unchanged));
  EXPECT_EQ(data.config_text(), serialize_config(load_config()).value());
  EXPECT_EQ(load_config().selected, "v2.4.0");
}

TEST(ConfigFile, UnusableFileReplacedAtTheNextSave) {
  DataFolder data;
  data.write_config("{\"game_dir\": 5, \"unknown\": 1}");
  // The count is added to the default configuration, because the stored file cannot be used.
  // Saving then replaces that file, so what could be read of it is not carried over.
  ASSERT_TRUE(record_rt_start({"v1.0.0", true, false}));
  Config expected = plain_default();
  expected.rt_prepared = {{"v1.0.0", 1}};
  EXPECT_EQ(load_config(), expected);
  EXPECT_EQ(data.config_text()->find("unknown"), std::string::npos);
}

// A write killed before its rename leaves config.tmp: it is never taken for the
// configuration, and the next write removes it.
TEST(ConfigFile, ALeftoverTemporaryFileIsNeverReadAndGoesAtTheNextWrite) {
  DataFolder data;
  const fs::path temp = data.launcher_dir() / "config.tmp";
  DataFolder::write_file(temp, R"({"selected": "v9.9.9"})");
  EXPECT_EQ(load_config(), plain_default()) << "no config.json yet";
  data.write_config(R"({"selected": "v2.4.0"})");
  EXPECT_EQ(load_config().selected, "v2.4.0");

  ASSERT_TRUE(record_rt_start({"v2.4.0", true, false}));
  // symlink_status looks at the name itself, so a link left there would be noticed even if it
  // pointed nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
  // The content shows that the write went on from config.json and took nothing from the leftover,
  // which named v9.9.9.
  EXPECT_EQ(load_config().selected, "v2.4.0");
}

// A folder where config.json should be cannot be read: the default, not an exception that
// would turn get_state into an error.
TEST(ConfigFile, FolderInPlaceOfTheFileGivesTheDefault) {
  DataFolder data;
  // Creates a folder under the file's own name, so the path exists but cannot be read as a file.
  fs::create_directories(data.config_path());
  EXPECT_EQ(load_config(), plain_default());
  auto answer = test::call_command("get_state");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ((*answer)["config"]["texture_room"], 80);
}

// Read-change-write sequences of one process take turns, so no count is lost.
TEST(ConfigFile, ConcurrentChangesAreNotLost) {
  DataFolder data;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 10; ++i) ASSERT_TRUE(record_rt_start({"v2.4.0", true, false}));
    });
  for (auto& t : threads) t.join();
  // Eight threads with ten starts each make 80. If two threads read the same count before either
  // wrote it, the total would be lower.
  EXPECT_EQ(load_config().rt_prepared.at("v2.4.0"), 80u);
}

}  // namespace
}  // namespace pm
