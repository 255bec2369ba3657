#include "support/storage_data.hpp"

#include <algorithm>

#include "support/test_links.hpp"
#include "util/path_text.hpp"

namespace pm::test {

namespace fs = std::filesystem;

std::vector<std::string> StorageData::tree(const fs::path& root) {
  std::vector<std::string> out;
  if (!path_is_taken(root)) return out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().lexically_relative(root).generic_string();
    if (is_link(it->path())) {
      name += " -> link";
      it.disable_recursion_pending();
    }
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> StorageData::names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    out.push_back(entry.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pm::test
