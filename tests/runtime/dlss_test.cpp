/*
 * Walks dlss_files_state through "missing", "partial" and "ok" by building a version folder file
 * by file against rows of path and size.
 */
#include "runtime/dlss.hpp"

#include <gtest/gtest.h>

#include "support/data_folder.hpp"
#include "support/temp_dir.hpp"

namespace pm {
namespace {
namespace fs = std::filesystem;

TEST(DlssPack, FilesState) {
  test::TempDir temp;
  const fs::path folder = temp.path() / "version";
  const DlssPackFile rows[] = {{"streamline/a.dll", 3}, {"streamline/b.dll", 4}, {"dlss/c.dll", 5}};
  EXPECT_EQ(dlss_files_state(folder, rows), "missing");
  test::DataFolder::write_file(folder / "dlss" / "c.dll", "12345");
  EXPECT_EQ(dlss_files_state(folder, rows), "partial");  // only the last one
  test::DataFolder::write_file(folder / "streamline" / "a.dll", "123");
  test::DataFolder::write_file(folder / "streamline" / "b.dll", "1234");
  EXPECT_EQ(dlss_files_state(folder, rows), "ok");
  // All three files exist, but b.dll is now 5 bytes where its row says 4, so presence alone does
  // not give "ok".
  test::DataFolder::write_file(folder / "streamline" / "b.dll", "12345");
  EXPECT_EQ(dlss_files_state(folder, rows), "partial");
  // A folder under the right name does not count as the file.
  fs::remove(folder / "streamline" / "b.dll");
  fs::create_directories(folder / "streamline" / "b.dll");
  EXPECT_EQ(dlss_files_state(folder, rows), "partial");
}

}  // namespace
}  // namespace pm
