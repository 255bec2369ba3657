#include "support/test_links.hpp"

#include "util/path_text.hpp"

namespace pm::test {

bool is_link(const std::filesystem::path& path) {
  std::error_code ec;
  return entry_type(path, ec) == std::filesystem::file_type::symlink;
}

#ifndef _WIN32
// POSIX systems make both kinds for anyone who may write the folder; the Windows forms are in
// test_links_windows.cpp.
std::string file_link_gap() { return {}; }
std::string folder_link_gap() { return {}; }

void make_test_link(const std::filesystem::path& target, const std::filesystem::path& at) {
  std::filesystem::create_symlink(target, at);
}

void make_test_folder_link(const std::filesystem::path& target, const std::filesystem::path& at) {
  std::filesystem::create_directory_symlink(target, at);
}
#endif

}  // namespace pm::test
