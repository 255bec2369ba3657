/*
 * Tables that fix the text rules behind the PowerShell search: which paths are absolute, which
 * name the program, and how path lists are split, joined, compared and unquoted. The functions
 * work on text alone, and where the rules differ the path style is an argument, so the Windows
 * rules can be checked on any system.
 */
#include "runtime/pwsh_paths.hpp"

#include <gtest/gtest.h>

namespace pm {
namespace {

constexpr auto W = PathStyle::Windows;
constexpr auto P = PathStyle::Posix;

// A Windows path needs a drive letter followed by a separator, or two leading separators. C:tools
// and \tools are refused because they still depend on a current folder or drive.
TEST(PwshPathGrammar, AbsolutePaths) {
  struct Case {
    std::string text;
    PathStyle style;
    bool absolute;
  };
  const std::vector<Case> cases = {
      {"C:\\Program Files\\PowerShell", W, true},
      {"c:/tools", W, true},
      {"C:", W, false},
      {"C:tools", W, false},
      {"\\tools", W, false},
      {"/usr/bin", W, false},
      {"\\\\server\\share\\ps", W, true},
      {"//server/share", W, true},
      {"\\\\?\\C:\\ps", W, true},
      {"\\\\?\\UNC\\server\\share", W, true},
      {"\\\\.\\pipe\\x", W, true},
      {"bin", W, false},
      {"", W, false},
      {"1:\\x", W, false},
      {"/usr/bin", P, true},
      {"usr/bin", P, false},
      {"C:\\x", P, false},
      {"", P, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_is_absolute(c.text, c.style), c.absolute)
        << c.text << (c.style == W ? " (Windows)" : " (POSIX)");
  }
}

// The path must be absolute and its last component must be the program's name. A trailing
// separator or "." is ignored, but ".." is not. Windows ignores case; POSIX does not, and there
// both pwsh and pwsh.exe are accepted.
TEST(PwshPathGrammar, PowerShellProgramNames) {
  struct Case {
    std::string text;
    PathStyle style;
    bool program;
  };
  const std::vector<Case> cases = {
      {"C:\\PS7\\pwsh.exe", W, true},
      {"C:\\PS7\\PWSH.EXE", W, true},
      {"C:/PS7/pwsh.exe/", W, true},
      {"C:\\PS7\\pwsh.exe\\.", W, true},
      {"C:\\PS7\\pwsh.exe\\..", W, false},
      {"C:\\PS7\\pwsh.exe -NoLogo", W, false},
      {"C:\\PS7\\pwsh", W, false},
      {"pwsh.exe", W, false},
      {"\\\\server\\share", W, false},
      {"\\\\server\\share\\pwsh.exe", W, true},
      {"\\\\?\\C:\\PS7\\pwsh.exe", W, true},
      {"/usr/bin/pwsh", P, true},
      {"/opt/PowerShell-7.7.1-win-x64/pwsh.exe", P, true},
      {"/usr/bin/PWSH", P, false},
      {"/usr/bin/pwsh-preview", P, false},
      {"bin/pwsh", P, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_pwsh_exe_path(c.text, c.style), c.program)
        << c.text << (c.style == W ? " (Windows)" : " (POSIX)");
  }
}

// On Windows a quote protects semicolons and is dropped even in mid-entry; on POSIX it is ordinary
// text. Empty entries are kept, so C:\a;; gives three and an empty value gives one, and callers
// have to pass over them.
TEST(PwshPathGrammar, PathListsSplitOutsideQuotes) {
  struct Case {
    std::string value;
    PathStyle style;
    std::vector<std::string> entries;
  };
  const std::vector<Case> cases = {
      {"C:\\a;C:\\b", W, {"C:\\a", "C:\\b"}},
      {"\"C:\\Tools;Extra\";bin", W, {"C:\\Tools;Extra", "bin"}},
      {"C:\\a;;", W, {"C:\\a", "", ""}},
      {"C:\\Pro\"gram\" Files", W, {"C:\\Program Files"}},
      {"", W, {""}},
      {"/usr/bin:/bin", P, {"/usr/bin", "/bin"}},
      {"/a;b:\"c\"", P, {"/a;b", "\"c\""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_path_list(c.value, c.style), c.entries) << c.value;
  }
}

// A separator already at the end is reused, whichever slash it is. "C:" gets none, because adding
// one would turn a path relative to the drive's current folder into one at its root.
TEST(PwshPathGrammar, JoinsWithOneSeparator) {
  struct Case {
    std::string base;
    std::string rest;
    PathStyle style;
    std::string joined;
  };
  const std::vector<Case> cases = {
      {"C:\\PS7", "pwsh.exe", W, "C:\\PS7\\pwsh.exe"},
      {"C:\\PS7\\", "pwsh.exe", W, "C:\\PS7\\pwsh.exe"},
      {"C:/PS7/", "pwsh.exe", W, "C:/PS7/pwsh.exe"},
      {"C:", "pwsh.exe", W, "C:pwsh.exe"},
      {"", "pwsh.exe", W, "pwsh.exe"},
      {"/usr/bin", "pwsh", P, "/usr/bin/pwsh"},
      {"/usr/bin/", "pwsh", P, "/usr/bin/pwsh"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_path_text(c.base, c.rest, c.style), c.joined) << c.base;
  }
}

// Doubled separators and "." components are skipped, but case counts even in Windows style.
// C:\XMicrosoft fails because components are compared whole, and WindowsApps\pwsh.exe fails
// because it has two components where three are needed.
TEST(PwshPathGrammar, EndsWithComparesWholeComponentsExactly) {
  const std::vector<std::string_view> apps = {"Microsoft", "WindowsApps", "pwsh.exe"};
  struct Case {
    std::string text;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"C:\\Users\\p\\AppData\\Local\\Microsoft\\WindowsApps\\pwsh.exe", true},
      {"C:/Users/p/AppData/Local/Microsoft/WindowsApps/pwsh.exe", true},
      {"C:\\Users\\p\\AppData\\Local\\Microsoft\\\\WindowsApps\\.\\pwsh.exe", true},
      {"C:\\Users\\p\\AppData\\Local\\microsoft\\windowsapps\\pwsh.exe", false},
      {"C:\\Users\\p\\AppData\\Local\\Microsoft\\WindowsApps\\PWSH.EXE", false},
      {"C:\\XMicrosoft\\WindowsApps\\pwsh.exe", false},
      {"WindowsApps\\pwsh.exe", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_ends_with(c.text, apps, W), c.ends) << c.text;
}

TEST(PwshPathGrammar, QuotesAreTrimmedFromBothEndsOnly) {
  EXPECT_EQ(trim_quotes("\"C:\\PS7\\\""), "C:\\PS7\\");
  // Two quotes come off either end, while the one between a and b stays.
  EXPECT_EQ(trim_quotes("\"\"C:\\a\"b\"\""), "C:\\a\"b");
  // Text made of quotes alone becomes empty, so callers must be ready for an empty result.
  EXPECT_EQ(trim_quotes("\"\""), "");
  EXPECT_EQ(trim_quotes("C:\\PS7"), "C:\\PS7");
}

}  // namespace
}  // namespace pm
