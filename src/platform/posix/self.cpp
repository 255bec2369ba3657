/*
 * Tells the program its own executable path, process id and arguments.
 */
#include "platform/self.hpp"

#include <unistd.h>

#include <system_error>

namespace pm {

std::optional<std::filesystem::path> current_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return path;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  // Starts at 1 to leave out argv[0], the program's name; an argc of 1 gives an empty list.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

}  // namespace pm
