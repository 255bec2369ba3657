/*
 * Checks is_report_name against a table of names: prefix and extension in exact case, at most 80
 * bytes, and no separator, colon or non-ASCII byte between them.
 */
#include "report/report_names.hpp"

#include <gtest/gtest.h>

namespace pm {
namespace {

TEST(ReportName, Table) {
  // The prefix takes 16 bytes and the extension 4, which leaves 60 for the middle.
  const std::string longest = "BY MORVA Report " + std::string(60, 'a') + ".zip";  // 80 bytes
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"BY MORVA Report 2026-12-21 15-00-00.zip", true},
      {"BY MORVA Report .zip", true},
      {longest, true},
      {longest.substr(0, 16) + "a" + longest.substr(16), false},  // 81 bytes
      {"BY MORVA Report x.ZIP", false},
      {"by morva Report x.zip", false},
      {"BY MORVA Report ../x.zip", false},
      {"BY MORVA Report a\\b.zip", false},
      {"BY MORVA Report a:b.zip", false},
      {"BY MORVA Report \xc3\xa9.zip", false},
      {"", false},
  };
  // A mismatch does not stop the loop; the printed name identifies the row.
  for (const auto& c : cases) EXPECT_EQ(is_report_name(c.name), c.ok) << c.name;
}

}  // namespace
}  // namespace pm
