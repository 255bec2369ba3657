#include "report/report_zip.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "report/case_fold.hpp"
#include "support/data_folder.hpp"
#include "support/test_links.hpp"
#include "support/zip_forge.hpp"
#include "util/json.hpp"
#include "util/unicode_text.hpp"

namespace pm {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> names_of(const Entries& entries) {
  std::vector<std::string> names;
  for (const auto& [name, text] : entries) names.push_back(name);
  return names;
}

std::string text_of(const Entries& entries, std::string_view name) {
  for (const auto& [n, text] : entries) {
    if (n == name) return text;
  }
  ADD_FAILURE() << "no entry " << name;
  return {};
}

void set_time(const fs::path& path, int seconds_ago) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

class ReportZipTest : public ::testing::Test {
 protected:
  test::DataFolder data;
  fs::path game() const { return data.data_dir() / "data" / "7952987A"; }
  fs::path logs() const { return data.data_dir() / "amd-preload-v1" / "logs"; }
  fs::path reports() const { return data.user_profile() / "Documents" / "BY MORVA Reports"; }
  fs::path folder = data.temp.path() / "out";

  ReportWritten write(const ReportInputs& inputs, const std::vector<std::string>& values = {},
                      std::uint64_t seconds = 1800000000) {
    auto written = write_report_zip(folder, inputs, values, seconds);
    EXPECT_TRUE(written) << written.error();
    return written ? *written : ReportWritten{};
  }
};

TEST_F(ReportZipTest, GathersTheNewestRunsAndTheFixedFilesInOrder) {
  const std::string profile = data.user_profile().string();
  // Four runs: the oldest drops out; the two of the same time go by name, higher first.
  for (const auto& [name, age] : std::vector<std::pair<std::string, int>>{{"a-runtime.log", 400},
                                                                          {"b-runtime.log", 100},
                                                                          {"c-runtime.log", 100},
                                                                          {"d-runtime.log", 50}}) {
    test::DataFolder::write_file(logs() / name, "log of " + name + " in " + profile + "\n");
    set_time(logs() / name, age);
  }
  test::DataFolder::write_file(logs() / "d-runtime.log.exit.json", "{\"code\": 3}\n");
  test::DataFolder::write_file(logs() / "c-runtime.log.stdout.log", "thread panicked\r\n");
  test::DataFolder::write_file(logs() / "other.log", "not a run");
  test::DataFolder::write_file(data.launcher_dir() / "last-start-errors.txt", "");
  test::DataFolder::write_file(game() / "crashes.log", "DEVICE_HUNG\ndevice_hung\n");
  data.write_config(R"({"game_dir": "D:\\Games\\Port", "tables_path": "", "profiles":
      {"one": {}, "two": {}}, "selected": "v2.1.0"})");

  auto written = build_report_zip(false);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(written->dump, DumpStatus::NotAsked);
  EXPECT_EQ(written->path.parent_path(), reports());
  EXPECT_EQ(written->path.filename(), "BY MORVA Report 1800000000-0.zip");
  const Entries entries = test::read_zip_entries(written->path);
  EXPECT_EQ(
      names_of(entries),
      (std::vector<std::string>{
          "report.md", "pc.json", "launcher-config.json", "logs/d-runtime.log",
          "logs/d-runtime.log.exit.json", "logs/c-runtime.log", "logs/c-runtime.log.stdout.log",
          "logs/b-runtime.log", "start-errors.txt", "engine/crashes.log", "crash.txt"}));
  // Every text is redacted: the profile folder is a personal value.
  EXPECT_EQ(text_of(entries, "logs/b-runtime.log"), "log of b-runtime.log in <hidden>\n");
  EXPECT_EQ(text_of(entries, "crash.txt"),
            "== logs/d-runtime.log.exit.json\n{\"code\": 3}\n"
            "== logs/c-runtime.log.stdout.log\nthread panicked\n"
            "== engine/crashes.log\nDEVICE_HUNG\n");
  const Json config = Json::parse(text_of(entries, "launcher-config.json"));
  EXPECT_EQ(config["game_dir"], "<set>");
  EXPECT_EQ(config["tables_path"], "");
  EXPECT_EQ(config["install_dir"], "");
  EXPECT_EQ(config["profiles"], 2);
  EXPECT_EQ(config["selected"], "v2.1.0");
  // Keys in byte order, and the fresh PC facts are stored too.
  std::vector<std::string> keys;
  for (const auto& [key, value] : config.items()) keys.push_back(key);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_TRUE(fs::exists(data.launcher_dir() / "pc.json"));
  EXPECT_TRUE(text_of(entries, "report.md").starts_with("## Version / Versi\u00f3n\n- v2.1.0 "));

  // The next report of the same second takes the next number.
  auto next = build_report_zip(false);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->path.filename(), "BY MORVA Report 1800000000-1.zip");
}

TEST_F(ReportZipTest, NoRunsGivesTheNotice) {
  ReportInputs inputs;
  inputs.run_logs = logs();
  const Entries entries = test::read_zip_entries(write(inputs).path);
  EXPECT_EQ(names_of(entries), (std::vector<std::string>{"report.md", "pc.json",
                                                         "launcher-config.json", "crash.txt"}));
  EXPECT_EQ(text_of(entries, "crash.txt"), "Nothing about a crash found in the last runs.\n");
}

TEST_F(ReportZipTest, DumpDecisions) {
  const fs::path dump = data.temp.path() / "crash.dmp";
  auto utf16 = [](std::u16string text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  };
  struct Case {
    std::string bytes;
    std::vector<std::string> values;
    DumpStatus want;
  };
  const std::vector<Case> cases = {
      {"", {}, DumpStatus::Missing},
      {"MDMP data", {}, DumpStatus::Included},
      {"MDMP by Ana", {"ana"}, DumpStatus::Included},          // 3 bytes are not searched
      {"MDMP by anabel", {" ANABEL "}, DumpStatus::Included},  // untrimmed, not found
      {"MDMP by aNaBeL", {"ANABEL"}, DumpStatus::Personal},
      {"MDMP " + utf16(u"C:\\Users\\Anabel"), {"c:\\users\\ANABEL"}, DumpStatus::Personal},
      // A letter beyond ASCII, written as UTF-16 in the dump.
      {"MDMP " + utf16(u"\u0141ukasz"), {"\u0141UKASZ"}, DumpStatus::Personal},
      {"MDMP " + utf16(u"\U0001F600abc"), {"\U0001F600ABC"}, DumpStatus::Personal},
      // Letters beyond ASCII in another case, in either form of their accents, as UTF-8 and
      // as UTF-16 from an even and from an odd byte.
      {"MDMP by J\u00d3ZEF", {"J\u00f3zef"}, DumpStatus::Personal},
      {"MDMP " + utf16(u"J\u00d3ZEF"), {"J\u00f3zef"}, DumpStatus::Personal},
      {"MDM" + utf16(u"J\u00d3ZEF"), {"J\u00f3zef"}, DumpStatus::Personal},
      {"MDMP " + utf16(u"JO\u0301ZEF"), {"J\u00f3zef"}, DumpStatus::Personal},
      {"MDMP by J\u00f3zef", {"JO\u0301ZEF"}, DumpStatus::Personal},
      {"MDMP by Jozef and J\u00f3ze", {"J\u00f3zef"}, DumpStatus::Included},
      // A path written with the other separator, in either encoding.
      {"MDMP E:/Motores Ferreira/v2", {"E:\\Motores Ferreira"}, DumpStatus::Personal},
      {"MDMP " + utf16(u"e:/motores FERREIRA"), {"E:\\Motores Ferreira"}, DumpStatus::Personal},
      {"MDMP E:/Motores Ferreira-v2", {"E:\\Motores\\Ferreira"}, DumpStatus::Included},
      // Across the pieces a large dump is read in.
      {std::string((1 << 18) - 2, 'x') + "J\u00d3ZEF", {"j\u00f3zef"}, DumpStatus::Personal},
      {std::string(kDumpLimit, 'x'), {"yyyy"}, DumpStatus::Included},
      {std::string(kDumpLimit + 1, 'x'), {}, DumpStatus::TooBig},
  };
  for (const Case& c : cases) {
    test::DataFolder::write_file(dump, c.bytes);
    ReportInputs inputs;
    inputs.dump = dump;
    const ReportWritten written = write(inputs, c.values);
    EXPECT_EQ(written.dump, c.want) << c.bytes.substr(0, 40);
    const Entries entries = test::read_zip_entries(written.path);
    EXPECT_EQ(entries.back().first == "engine/crash.dmp", c.want == DumpStatus::Included);
    if (c.want == DumpStatus::Included) {
      EXPECT_EQ(entries.back().second, c.bytes);
    }
  }
  fs::remove(dump);
  ReportInputs inputs;
  inputs.dump = dump;
  EXPECT_EQ(write(inputs).dump, DumpStatus::Missing);
  fs::create_directories(dump);
  EXPECT_EQ(write(inputs).dump, DumpStatus::Missing);
}

std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

TEST(DumpSearch, WritesUtf16LittleEndian) {
  EXPECT_EQ(utf16le_bytes("a\u00e9\U0001F600"), std::string("a\0\xe9\0\x3d\xd8\x00\xde", 8));
}

// The dump is read in pieces; each is folded as it would be within the whole: marks are put in
// order up to the stream-safe break, as the redaction does, and a piece never ends inside a
// letter's marks, where their order would be lost.
TEST(DumpSearch, FoldsItsPiecesAsTheWholeText) {
  // "ê" and a dot below: the dot goes first in the compared form, as in the name.
  const std::vector<std::string> nguyet = {"\u0110\u1ec7"};
  const std::string letter = "\u00ea\u0323";
  if (fold_text(letter, nullptr) != "e\u0323\u0302") {
    GTEST_SKIP() << "this build's fold puts no marks in order";
  }
  // The text of a dump of 512 KiB of the name's letters ends between the two marks.
  const std::string long_run = repeated("\u0111", 262142) + "\u0110" + letter;
  EXPECT_TRUE(dump_holds_personal_value(long_run, nguyet));
  EXPECT_TRUE(dump_holds_personal_value(utf16le_bytes(long_run), nguyet));
  EXPECT_TRUE(dump_holds_personal_value("MDMP \u0110" + letter, nguyet));
  // Thirty marks are put in order with the dot below; the thirty-first starts a run of its own.
  const std::vector<std::string> dotted = {"ab\u0301\u0323"};  // compared as a dot, then acute
  struct Case {
    std::string bytes;
    bool personal;
  };
  const Case cases[] = {
      {"ab" + repeated("\u0301", 29) + "\u0323", true},
      {"ab" + repeated("\u0301", 30) + "\u0323", false},
      {"ab" + repeated("\u0301", 30) + "\u0323\u0301", false},
  };
  for (const auto& [bytes, personal] : cases) {
    EXPECT_EQ(dump_holds_personal_value(bytes, dotted), personal) << bytes.size();
    EXPECT_EQ(dump_holds_personal_value(utf16le_bytes(bytes), dotted), personal) << bytes.size();
  }
}

// Dumps are full of bytes that are no text: a value right after one is still read, at an even
// and at an odd offset, as UTF-8 after a byte that starts no character and as UTF-16 after an
// unpaired surrogate. The name stands in the other form of its accent, which only the
// compared form finds.
TEST(DumpSearch, FindsAValueRightAfterBytesThatAreNoText) {
  const std::vector<std::string> jozef = {"J\u00f3zef"};
  const std::string name = "JO\u0301ZEF";
  const std::string lone_surrogate("\x00\xd8", 2);
  for (const std::string before : {"", "M", "MD", "MDM"}) {
    EXPECT_TRUE(dump_holds_personal_value(before + "\xff" + name + " ", jozef)) << before;
    EXPECT_TRUE(dump_holds_personal_value(before + "\xc3" + name + " ", jozef)) << before;
    EXPECT_TRUE(
        dump_holds_personal_value(before + lone_surrogate + utf16le_bytes(name + " "), jozef))
        << before;
  }
}

// A value found by its own bytes is found whatever marks follow it, also where another value
// holds the same mark and the compared form puts it before the value's accent.
TEST(DumpSearch, FindsAValueByItsBytesWhateverMarksFollow) {
  const std::vector<std::string> values = {"Jos\u00e9", "Nguy\u1ec7t"};
  const std::string dotted = "by Jos\u00e9\u0323 ";
  const std::string cases[] = {
      dotted,
      "MDMP " + utf16le_bytes(dotted),
      "MDM" + utf16le_bytes(dotted),
      "by jos\u00e9\u0323\u0301",
  };
  for (const std::string& dump : cases) {
    EXPECT_TRUE(dump_holds_personal_value(dump, values)) << dump.size();
  }
  EXPECT_FALSE(dump_holds_personal_value("by Jose\u0323 and Jos", values));
}

// Entry names pass through the redaction, which can make two alike: each entry keeps a name
// of its own, a later one taking " (2)", " (3)" before its extension, also where two names
// differ only in what a system that ignores letter case, or the forms of accents, ignores.
TEST_F(ReportZipTest, EntriesWhoseNamesRedactAlikeKeepNamesOfTheirOwn) {
  const std::string id_a(40, 'a'), id_b = std::string(39, 'b') + "1";
  test::DataFolder::write_file(logs() / (id_a + "-runtime.log"), "run a\n");
  test::DataFolder::write_file(logs() / (id_b + "-runtime.log"), "run b\n");
  test::DataFolder::write_file(logs() / (id_b + "-runtime.log.exit.json"), "{}\n");
  set_time(logs() / (id_a + "-runtime.log"), 50);
  set_time(logs() / (id_b + "-runtime.log"), 100);
  ReportInputs inputs;
  inputs.run_logs = logs();
  const Entries runs = test::read_zip_entries(write(inputs).path);
  EXPECT_EQ(names_of(runs),
            (std::vector<std::string>{"report.md", "pc.json", "launcher-config.json",
                                      "logs/<id>-runtime.log", "logs/<id>-runtime (2).log",
                                      "logs/<id>-runtime.log.exit.json", "crash.txt"}));
  EXPECT_EQ(text_of(runs, "logs/<id>-runtime.log"), "run a\n");
  EXPECT_EQ(text_of(runs, "logs/<id>-runtime (2).log"), "run b\n");

  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> want;  // and then the crash digest's
  };
  const std::string jozef = "J\u00f3zef", decomposed = "Jo\u0301zef";
  const Case cases[] = {
      {{"logs/" + jozef + "-runtime.log", "logs/J\u00d3ZEF-runtime.log"},
       {"logs/<hidden>-runtime.log", "logs/<hidden>-runtime (2).log", "crash.txt"}},
      {{"logs/" + jozef + "-runtime.log", "logs/" + decomposed + "-runtime.log"},
       {"logs/<hidden>-runtime.log", "logs/<hidden>-runtime (2).log", "crash.txt"}},
      // Alike in letter case only, and a name that a number would give.
      {{"logs/" + jozef + "-A.log", "logs/" + jozef + "-a.log", "logs/<hidden>-a (2).log"},
       {"logs/<hidden>-A.log", "logs/<hidden>-a (2).log", "logs/<hidden>-a (2) (2).log",
        "crash.txt"}},
      {{"x/" + jozef, "X/" + jozef, "crash.txt"},
       {"x/<hidden>", "X/<hidden> (2)", "crash.txt", "crash (2).txt"}},
  };
  for (const Case& c : cases) {
    ReportInputs rows;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      const fs::path source = data.temp.path() / ("row" + std::to_string(i));
      test::DataFolder::write_file(source, "row " + std::to_string(i));
      rows.fixed_rows.push_back({c.names[i], source});
    }
    const Entries entries = test::read_zip_entries(write(rows, {jozef}).path);
    std::vector<std::string> want = {"report.md", "pc.json", "launcher-config.json"};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(names_of(entries), want) << c.names.front();
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(text_of(entries, c.want[i]), "row " + std::to_string(i));
    }
  }
}

TEST_F(ReportZipTest, ADumpThatIsALinkIsLeftOut) {
  const fs::path dump = data.temp.path() / "crash.dmp";
  ReportInputs inputs;
  inputs.dump = dump;
  test::DataFolder::write_file(data.temp.path() / "real.dmp", "MDMP");
  PM_TEST_LINK(data.temp.path() / "real.dmp", dump);
  EXPECT_EQ(write(inputs).dump, DumpStatus::Missing);
}

TEST_F(ReportZipTest, NamesRunOutAfterAHundred) {
  fs::create_directories(folder);
  for (int n = 0; n < 100; ++n) {
    test::DataFolder::write_file(folder / ("BY MORVA Report 7-" + std::to_string(n) + ".zip"), "");
  }
  EXPECT_EQ(write_report_zip(folder, {}, {}, 7).error(), "too many reports at once");
}

// A link at a name counts as taken; nothing is written through it.
TEST_F(ReportZipTest, ALinkAtAReportsNameCountsAsTaken) {
  fs::create_directories(folder);
  for (int n = 0; n < 100; ++n) {
    if (n == 50) continue;
    test::DataFolder::write_file(folder / ("BY MORVA Report 7-" + std::to_string(n) + ".zip"), "");
  }
  PM_TEST_LINK(data.temp.path() / "elsewhere.zip", folder / "BY MORVA Report 7-50.zip");
  EXPECT_EQ(write_report_zip(folder, {}, {}, 7).error(), "too many reports at once");
  EXPECT_FALSE(fs::exists(data.temp.path() / "elsewhere.zip"));
}

TEST_F(ReportZipTest, ReadsTheTailOfLongLogs) {
  const fs::path log = data.temp.path() / "x.log";
  struct Case {
    std::string content;
    std::string want;
  };
  const std::string line = std::string(99, 'l') + "\n";
  std::string three_mib;
  while (three_mib.size() < 3 * 1024 * 1024) three_mib += line;
  const std::string exact(kLogTailBytes, 'e');
  const std::string tail = three_mib.substr(three_mib.size() - kLogTailBytes);
  const Case cases[] = {
      {three_mib, tail.substr(tail.find('\n') + 1)},
      {exact, exact},
      {std::string(3 * 1024 * 1024, 'n'), ""},
      {"bad \xff byte", "bad \u00ff byte"},
      {"", ""},
  };
  for (const Case& c : cases) {
    test::DataFolder::write_file(log, c.content);
    auto got = read_log_tail(log);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), c.want.size());
    EXPECT_TRUE(*got == c.want);
  }
  EXPECT_FALSE(read_log_tail(data.temp.path() / "missing.log"));
  EXPECT_FALSE(read_log_tail(data.temp.path()));
}

// Windows programs write text in UTF-16 little-endian (PowerShell 5.1's redirections, .NET's
// Encoding.Unicode, Unicode INI files), with a byte order mark or without one, and in the ANSI
// code page, a byte for each accented letter, also among UTF-8 in the same line: each is read
// as the text it is, in UTF-8.
TEST_F(ReportZipTest, ReadsTheTextInTheEncodingsWindowsProgramsWrite) {
  const fs::path log = data.temp.path() / "x.log";
  const std::string path = "E:\\Motores Ort\u00fazar\\PEllmarMorva";
  struct Case {
    std::string content;
    std::string want;
  };
  const Case cases[] = {
      {"\xFF\xFE" + utf16le_bytes("Game=" + path + "\r\n"), "Game=" + path + "\r\n"},
      {utf16le_bytes("PS> cd " + path + "\n"), "PS> cd " + path + "\n"},
      {"\xFF\xFE", ""},
      {"E:\\Motores Ort\xFAzar\\PEllmarMorva\r\n", path + "\r\n"},
      {"Zo\u00eb (UTF-8), N\xFA\xF1" "ez (ANSI)", "Zo\u00eb (UTF-8), N\u00fa\u00f1ez (ANSI)"},
      {"\x80 \x81 \x9F", "\u20ac \uFFFD \u0178"},
      // UTF-8 with a NUL here and there, or padded with NULs after a crash, stays UTF-8.
      {std::string("name=Ana\0x\n", 11), std::string("name=Ana\0x\n", 11)},
      {"crash at " + path + "\n" + std::string(4096, '\0'),
       "crash at " + path + "\n" + std::string(4096, '\0')},
  };
  for (const Case& c : cases) {
    test::DataFolder::write_file(log, c.content);
    auto got = read_log_tail(log);
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == c.want) << c.want;
  }
  // The tail of a long file has lost its mark, and starts inside a character when the file's
  // size is odd; the cut first line goes as in UTF-8.
  const std::string line = "Game=" + path + "\r\n";
  std::string lines;
  while (lines.size() < 1536 * 1024) lines += line;
  for (const std::string& content :
       {"\xFF\xFE" + utf16le_bytes(lines), "\xFF\xFE" + utf16le_bytes(lines) + "\n"}) {
    test::DataFolder::write_file(log, content);
    auto got = read_log_tail(log);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size() % line.size(), 0u) << content.size();
    EXPECT_GT(got->size(), kLogTailBytes / 2 - 2 * line.size()) << content.size();
    EXPECT_TRUE(*got == repeated(line, got->size() / line.size())) << content.size();
  }
}

// The texts read in those encodings are redacted as UTF-8, their crash lines too.
TEST_F(ReportZipTest, TextsInOtherEncodingsAreRedacted) {
  const fs::path ini = data.temp.path() / "settings.ini";
  const fs::path crashes = data.temp.path() / "crashes.log";
  test::DataFolder::write_file(
      ini, "\xFF\xFE" + utf16le_bytes("[Paths]\r\nGame=E:\\Motores Ort\u00fazar\\PEllmarMorva\r\n"
                                      "User=Zo\u00eb N\u00fa\u00f1ez\r\n"));
  test::DataFolder::write_file(crashes,
                               "access violation in E:\\Motores Ort\xFAzar\\bin\\port.exe\n");
  ReportInputs inputs;
  inputs.fixed_rows = {{"settings/settings.ini", ini}, {"engine/crashes.log", crashes}};
  const Entries entries = test::read_zip_entries(
      write(inputs, {"E:\\Motores Ort\u00fazar", "Zo\u00eb N\u00fa\u00f1ez"}).path);
  EXPECT_EQ(text_of(entries, "settings/settings.ini"),
            "[Paths]\r\nGame=<hidden>\\PEllmarMorva\r\nUser=<hidden>\r\n");
  EXPECT_EQ(text_of(entries, "engine/crashes.log"), "access violation in <hidden>\\bin\\port.exe\n");
  EXPECT_EQ(text_of(entries, "crash.txt"),
            "== engine/crashes.log\naccess violation in <hidden>\\bin\\port.exe\n");
}

TEST_F(ReportZipTest, ALogThatIsALinkIsNotRead) {
  const fs::path log = data.temp.path() / "x.log";
  test::DataFolder::write_file(log, "a line\n");
  PM_TEST_LINK(log, data.temp.path() / "link.log");
  EXPECT_FALSE(read_log_tail(data.temp.path() / "link.log"));
}

TEST(CrashDigest, PicksTheCrashLines) {
  std::string many;
  for (int i = 0; i < 100; ++i) many += "access violation " + std::to_string(i) + "\n";
  const std::string digest = crash_digest({
      {"a.exit.json", "{\n}\n"},
      {"b.log", many},
      {"c.log", "Exception_x\nDevice Removed\nEXCEPTION_Y\nstall: no frame\n"},
      {"d.exit.json", ""},
  });
  std::string want = "== a.exit.json\n{\n}\n== b.log\n";
  for (int i = 20; i < 100; ++i) want += "access violation " + std::to_string(i) + "\n";
  want += "== c.log\nstall: no frame\n";
  EXPECT_EQ(digest, want);
}

}  // namespace
}  // namespace pm
