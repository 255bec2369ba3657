#include "runtime/pwsh.hpp"

#include <string_view>
#include <system_error>

#include "platform/services.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char kPathSeparator = ';';
constexpr std::string_view kPwshName = "pwsh.exe";
#else
constexpr char kPathSeparator = ':';
constexpr std::string_view kPwshName = "pwsh";
#endif

}  // namespace

// Looks along PATH only; the registry, the program folders and the launcher's private copy
// join the search with the runtime components.
std::optional<fs::path> find_pwsh() {
  const auto path = services().env->var("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  while (true) {
    const std::size_t sep = rest.find(kPathSeparator);
    const std::string_view folder = rest.substr(0, sep);
    if (!folder.empty()) {
      const fs::path candidate = path_from_utf8(folder) / path_from_utf8(kPwshName);
      std::error_code ec;
      if (candidate.is_absolute() && fs::is_regular_file(candidate, ec)) return candidate;
    }
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return std::nullopt;
}

}  // namespace pm
