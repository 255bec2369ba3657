#include "report/report_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "state/paths.hpp"
#include "support/data_folder.hpp"
#include "support/fifo.hpp"

namespace pm {
namespace {

TEST(OpenReportFolder, ShowsAReportOrOpensTheFolder) {
  test::DataFolder data;
  const auto reports = data.user_profile() / "Documents" / "BY MORVA Reports";
  const std::string name = "BY MORVA Report 2026-12-21 15-00-00.zip";

  // No such file: the folder is created and opened.
  EXPECT_EQ(test::call_command("open_report_folder", {{"name", name}}), Json(nullptr));
  EXPECT_TRUE(std::filesystem::is_directory(reports));
  EXPECT_EQ(data.fakes.opener.opened.back(), "path:" + reports.string());

  test::DataFolder::write_file(reports / name, "PK");
  EXPECT_EQ(test::call_command("open_report_folder", {{"name", name}}), Json(nullptr));
  EXPECT_EQ(data.fakes.opener.opened.back(), "reveal:" + (reports / name).string());

  // Names that are not report names never reach a path.
  for (const char* bad : {"../BY MORVA Report x.zip", "BY MORVA Report x.txt", "report.zip"}) {
    EXPECT_EQ(test::call_command("open_report_folder", {{"name", bad}}), Json(nullptr));
    EXPECT_EQ(data.fakes.opener.opened.back(), "path:" + reports.string()) << bad;
  }
  EXPECT_EQ(test::call_command("open_report_folder", Json(nullptr)), Json(nullptr));
}

TEST(OpenReportFolder, NoDocumentsFolder) {
  test::DataFolder data;
  data.fakes.env.vars.erase("USERPROFILE");
  data.fakes.env.folders.erase(KnownFolder::Documents);
  data.fakes.env.folders.erase(KnownFolder::UserProfile);
  EXPECT_EQ(test::call_command("open_report_folder", Json::object()).error(),
            "no Documents folder");
}

TEST(ReportPreview, CrashLogAndDump) {
  test::DataFolder data;
  const auto game = data.data_dir() / "data" / "7952987A";
  Json want = {{"reason", ""},
               {"has_log", false},
               {"has_dump", false},
               {"dump_bytes", 0},
               {"dump_limit", 25165824}};
  EXPECT_EQ(test::call_command("report_preview").value(), want);

  // A folder in the log's place is no log; an empty dump is no dump.
  std::filesystem::create_directories(game / "crashes.log");
  test::DataFolder::write_file(game / "crash.dmp", "");
  EXPECT_EQ(test::call_command("report_preview").value(), want);

  std::filesystem::remove(game / "crashes.log");
  // The reason keeps 50 characters, so the personal value must fit in them: on Windows the
  // test's profile folder below the temporary folder is longer, and a profile of the usual
  // length stands in for it.
#ifdef _WIN32
  const std::string profile = "C:\\Users\\Player";
  data.fakes.env.vars["USERPROFILE"] = profile;
#else
  const std::string profile = data.user_profile().string();
#endif
  test::DataFolder::write_file(game / "crashes.log", "unix time 1\nmorva: stopped in " + profile);
  test::DataFolder::write_file(game / "crash.dmp", std::string(30'000'000, 'd'));
  want["reason"] = "stopped in <hidden>";
  want["has_log"] = true;
  want["has_dump"] = true;
  want["dump_bytes"] = 30'000'000;
  EXPECT_EQ(test::call_command("report_preview").value(), want);

  // The reason is redacted before it is cut to 50 characters: no part of a value survives.
  data.fakes.env.vars["USERNAME"] = "J\u00f3zef";
  test::DataFolder::write_file(game / "crashes.log",
                               "morva: " + std::string(44, 'q') + " J\u00f3zef was here\n");
  want["reason"] = std::string(44, 'q') + " <hid\u2026";
  EXPECT_EQ(test::call_command("report_preview").value(), want);

  // Asked for, the dump is too big for the report.
  auto made = test::call_command("report_make", {{"includeDump", true}});
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ((*made)["dump"], "too_big");
  auto plain = test::call_command("report_make", {{"includeDump", false}});
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ((*plain)["dump"], "not_asked");
  const auto path = std::filesystem::path((*plain)["path"].get<std::string>());
  EXPECT_EQ((*plain)["name"], path.filename().string());
  EXPECT_EQ((*plain)["bytes"], std::filesystem::file_size(path));
  EXPECT_EQ(path.parent_path(), data.user_profile() / "Documents" / "BY MORVA Reports");
  // The keys in the order the page reads them.
  std::vector<std::string> keys;
  for (const auto& [key, value] : plain->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "bytes", "dump"}));
  EXPECT_EQ(test::call_command("report_make", Json::object()).has_value(), false);
}

#ifndef _WIN32
// FIFOs in a run log's and the crash log's place (nothing ever writes to them) are no logs:
// the preview and the report answer without them instead of waiting for a writer.
TEST(ReportPreview, AFifoInALogsPlaceIsNoLog) {
  test::DataFolder data;
  const auto game = data.data_dir() / "data" / "7952987A";
  auto logs = preload_logs_dir();
  ASSERT_TRUE(logs) << logs.error();
  std::filesystem::create_directories(game);
  std::filesystem::create_directories(*logs);
  const std::vector<std::filesystem::path> fifos = {game / "crashes.log",
                                                    *logs / "x-runtime.log"};
  for (const auto& fifo : fifos) ASSERT_TRUE(test::make_fifo(fifo)) << fifo;

  Result<Json> preview = Json(), made = Json();
  EXPECT_TRUE(test::returns_without_a_writer(fifos, [&] {
    preview = test::call_command("report_preview");
    made = test::call_command("report_make", {{"includeDump", false}});
  }));
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ((*preview)["reason"], "");
  EXPECT_EQ((*preview)["has_log"], false);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ((*made)["dump"], "not_asked");
}
#endif

TEST(ReportPath, OnlyReportNames) {
  test::DataFolder data;
  const auto reports = data.user_profile() / "Documents" / "BY MORVA Reports";
  EXPECT_EQ(test::call_command("report_path", {{"name", "BY MORVA Report 1-0.zip"}}).value(),
            (reports / "BY MORVA Report 1-0.zip").string());
  for (const std::string& bad : std::vector<std::string>{
           "BY MORVA Report a\\b.zip", "BY MORVA Report a:b.zip", "BY MORVA Report \u00e9.zip",
           "BY MORVA Report " + std::string(61, 'x') + ".zip"}) {
    EXPECT_EQ(test::call_command("report_path", {{"name", bad}}).error(),
              "not a report of this launcher")
        << bad;
  }
}

TEST(CreateReport, ShowsTheNewFile) {
  test::DataFolder data;
  auto made = test::call_command("create_report");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(data.fakes.opener.opened.back(), "reveal:" + made->get<std::string>());
}

TEST(OpenIssue, OpensTheLinkOrSaysWhy) {
  test::DataFolder data;
  EXPECT_EQ(
      test::call_command("open_issue_kind", {{"kind", "bug"}, {"note", nullptr}, {"zip", nullptr}})
          .value(),
      Json(nullptr));
  EXPECT_TRUE(data.fakes.opener.opened.back().starts_with("url:https://"));
  EXPECT_NE(data.fakes.opener.opened.back().find("title=%5Bbug%5D&body="), std::string::npos);
  EXPECT_EQ(test::call_command("open_issue_kind", {{"kind", "Crash"}}).error(),
            "unknown kind of issue");
  EXPECT_EQ(test::call_command("open_issue").value(), Json(nullptr));
  EXPECT_NE(data.fakes.opener.opened.back().find("title=%5Bperf%5D+"), std::string::npos);
  data.fakes.opener.error = "no browser";
  EXPECT_EQ(test::call_command("open_issue").error(), "no browser");
  EXPECT_TRUE(test::call_command("perf_report").value().get<std::string>().starts_with("## "));
}

}  // namespace
}  // namespace pm
