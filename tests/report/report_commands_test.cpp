#include "report/report_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/data_folder.hpp"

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

}  // namespace
}  // namespace pm
