#pragma once
// The shipped launcher started with its headless host, for the tests that run the real program
// (POSIX only: it is started through the shell). Needs PM_LAUNCHER_BIN, which the unit tests'
// build defines.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

namespace pm::test {

struct ServedLauncher {
  // The launcher's standard output; pclose waits for it to end.
  FILE* out = nullptr;
  int port = 0;
  std::string token;
};

// What goes on the shell's command line before the launcher (variables to set, or an `env`
// command that ends in them) and after it (its arguments and redirections).
struct LauncherStart {
  std::string before;
  std::string after = "--serve 0";
};

// Starts the launcher with its data folders below `home` and reads the line it prints first.
// Nothing when it did not start or printed something else; `printed` then holds what it
// printed.
inline std::optional<ServedLauncher> serve_launcher(const std::filesystem::path& home,
                                                    std::string& printed,
                                                    const LauncherStart& start = {}) {
  const std::string command = start.before + " LOCALAPPDATA='" + home.string() + "' HOME='" +
                              home.string() + "' " PM_LAUNCHER_BIN " " + start.after;
  ServedLauncher served;
  served.out = popen(command.c_str(), "r");
  if (served.out == nullptr) return std::nullopt;
  char line[256] = {};
  if (fgets(line, sizeof line, served.out) == nullptr) {
    pclose(served.out);
    return std::nullopt;
  }
  printed = line;
  std::cmatch m;
  if (!std::regex_match(
          line, m, std::regex(R"(serving http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})\n)"))) {
    pclose(served.out);
    return std::nullopt;
  }
  served.port = std::stoi(m[1].str());
  served.token = m[2].str();
  return served;
}

}  // namespace pm::test
