#pragma once
// Links for test fixtures. On POSIX a symbolic link; on Windows a symbolic link for a file and
// a junction for a folder, the two kinds a player's folders hold there. Some systems cannot
// make them (Wine makes neither; Windows makes file links only for an account with the right
// to, or in developer mode): there a test that needs one is skipped, with the reason in the
// run, never failed or left out unseen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace pm::test {

// Why no file link, or no folder link, can be made here; empty where it can.
std::string file_link_gap();
std::string folder_link_gap();

// A link at `at` to `target`, which need not exist (a relative target is taken from the
// folder of `at`). Throws std::filesystem::filesystem_error when it cannot be made, as the
// library's own calls do; check the gap first (the macros below do).
void make_test_link(const std::filesystem::path& target, const std::filesystem::path& at);
void make_test_folder_link(const std::filesystem::path& target, const std::filesystem::path& at);

// Whether the entry at the path is itself a link or junction (std::filesystem::is_symlink
// cannot tell on every system).
bool is_link(const std::filesystem::path& path);

}  // namespace pm::test

// Skips the test where the kind of link cannot be made. For a test whose links are made
// inside a helper or a lambda, where a skip would only return from that.
#define PM_NEED_FILE_LINKS()                                                                 \
  do {                                                                                       \
    if (const std::string pm_link_gap_ = ::pm::test::file_link_gap(); !pm_link_gap_.empty()) \
      GTEST_SKIP() << pm_link_gap_;                                                          \
  } while (false)
#define PM_NEED_FOLDER_LINKS()                                                                 \
  do {                                                                                         \
    if (const std::string pm_link_gap_ = ::pm::test::folder_link_gap(); !pm_link_gap_.empty()) \
      GTEST_SKIP() << pm_link_gap_;                                                            \
  } while (false)
#define PM_NEED_LINKS()     \
  do {                      \
    PM_NEED_FILE_LINKS();   \
    PM_NEED_FOLDER_LINKS(); \
  } while (false)

// Makes the link in the test's body, or skips the test where that kind cannot be made.
#define PM_TEST_LINK(target, at)                \
  do {                                          \
    PM_NEED_FILE_LINKS();                       \
    ::pm::test::make_test_link((target), (at)); \
  } while (false)
#define PM_TEST_FOLDER_LINK(target, at)                \
  do {                                                 \
    PM_NEED_FOLDER_LINKS();                            \
    ::pm::test::make_test_folder_link((target), (at)); \
  } while (false)
