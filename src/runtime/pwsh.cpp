#include "runtime/pwsh.hpp"

#include <string>
#include <string_view>

#include "platform/services.hpp"
#include "util/path_text.hpp"

namespace pm {

// Stand-in until the full search (installed copies, the registry, the private copy) lands:
// the first "pwsh" program in a folder named by PATH.
std::optional<std::filesystem::path> find_pwsh() {
  const auto path = services().env->var("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  while (!rest.empty()) {
    const std::size_t end = rest.find(':');
    const std::filesystem::path folder = path_from_utf8(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!folder.is_absolute()) continue;
    std::error_code ec;
    const std::filesystem::path program = folder / "pwsh";
    if (std::filesystem::is_regular_file(program, ec)) return program;
  }
  return std::nullopt;
}

}  // namespace pm
