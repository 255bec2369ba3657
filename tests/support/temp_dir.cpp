#include "support/temp_dir.hpp"

#include <atomic>
#include <random>
#include <string>
#include <system_error>

#include "platform/self.hpp"
#include "util/remove_tree.hpp"

namespace pm::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("pm-test-" + std::to_string(current_process_id()) + "-" + std::to_string(counter++) +
           "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // Never through a link or junction that a test left inside.
  (void)remove_tree(path_);
}

}  // namespace pm::test
