// The Windows environment as the launcher reads it: variable values that text cannot spell,
// the Documents folder the shell names, and the launcher's own command line.
#include <windows.h>
// The system headers below build on the types of windows.h.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "platform/services.hpp"
#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_platform.hpp"
#include "state/paths.hpp"
#include "support/temp_dir.hpp"
#include "util/path_text.hpp"

namespace pm::windows {
namespace {

namespace fs = std::filesystem;

// Sets variables of this process in UTF-16, which may hold what UTF-8 cannot, and puts each
// back as it was.
class WideEnvGuard {
 public:
  WideEnvGuard() = default;
  WideEnvGuard(const WideEnvGuard&) = delete;
  WideEnvGuard& operator=(const WideEnvGuard&) = delete;
  ~WideEnvGuard() {
    for (const auto& [name, value] : saved_) apply(name, value);
  }
  void set(const std::wstring& name, const std::optional<std::wstring>& value) {
    if (!saved_.contains(name)) saved_[name] = read(name);
    apply(name, value);
  }
  static std::optional<std::wstring> read(const std::wstring& name) {
    wchar_t buffer[32768];
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(name.c_str(), buffer, 32768);
    if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring(buffer, n);
  }

 private:
  static void apply(const std::wstring& name, const std::optional<std::wstring>& value) {
    ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
  }
  std::map<std::wstring, std::optional<std::wstring>> saved_;
};

TEST(WindowsEnvironment, FoldersAreTheVariablesOwnUtf16) {
  test::TempDir temp;
  // A lone high surrogate: a name Windows keeps, and UTF-8 cannot spell.
  const std::wstring local = temp.path().native() + L"\\local\xD800x";
  // A lone low surrogate; the literal is split so that the "f" is no hex digit of it.
  const std::wstring profile = temp.path().native() +
                               L"\\pro\xDC01"
                               L"file";
  WideEnvGuard guard;
  guard.set(L"LOCALAPPDATA", local);
  guard.set(L"USERPROFILE", profile);
  const WinEnvironment env;
  EXPECT_EQ(env.known_folder(KnownFolder::LocalAppData)->native(), local);
  EXPECT_EQ(env.known_folder(KnownFolder::UserProfile)->native(), profile);
  // The profile's Documents, whether or not it exists.
  EXPECT_EQ(env.known_folder(KnownFolder::Documents)->native(), profile + L"\\Documents");
  // As text, the unpaired half is U+FFFD.
  EXPECT_EQ(env.var("LOCALAPPDATA"), utf8_of(temp.path()) + "\\local\xEF\xBF\xBDx");
  EXPECT_EQ(env.var("USERPROFILE"), utf8_of(temp.path()) +
                                        "\\pro\xEF\xBF\xBD"
                                        "file");

  guard.set(L"USERPROFILE", std::nullopt);
  EXPECT_FALSE(env.known_folder(KnownFolder::UserProfile));
  EXPECT_FALSE(env.known_folder(KnownFolder::Documents)) << "no profile, no Documents folder";
}

// The current user's "Personal" value, put back as it was when the test ends.
class PersonalValue {
 public:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
  PersonalValue() {
    DWORD size = sizeof saved_;
    had_ = ::RegGetValueW(HKEY_CURRENT_USER, kKey, L"Personal", RRF_RT_ANY | RRF_NOEXPAND, &type_,
                          saved_, &size) == ERROR_SUCCESS;
    size_ = size;
  }
  ~PersonalValue() {
    if (had_) {
      ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"Personal", type_, saved_, size_);
    } else {
      remove();
    }
  }
  void set(DWORD type, const std::wstring& text) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"Personal", type, text.c_str(),
                                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void remove() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"Personal"); }

 private:
  bool had_ = false;
  DWORD type_ = 0, size_ = 0;
  unsigned char saved_[4096];
};

// The shell's value counts only when it names an existing folder, once its variables are
// expanded; otherwise the profile's Documents folder, which is neither tested nor made.
TEST(WindowsEnvironment, DocumentsFolderFromTheShellsValueOnlyWhenItIsAFolder) {
  ScopedServices real(native_services());
  test::TempDir temp;
  const fs::path moved = temp.path() / "Moved Documents";
  const fs::path profile = temp.path() / "profile";
  fs::create_directories(moved);
  std::ofstream(temp.path() / "a file") << "x";
  WideEnvGuard guard;
  guard.set(L"USERPROFILE", profile.native());
  guard.set(L"PM_TEST_DOCS_ROOT", temp.path().native());
  const fs::path fallback = profile / "Documents" / "BY MORVA Backups";
  PersonalValue personal;
  struct Case {
    DWORD type;
    std::wstring value;
    fs::path expected;
  };
  const Case cases[] = {
      {REG_SZ, moved.native(), moved / "BY MORVA Backups"},
      {REG_SZ, (temp.path() / "deleted").native(), fallback},
      {REG_SZ, (temp.path() / "a file").native(), fallback},
      {REG_EXPAND_SZ, L"%PM_TEST_DOCS_ROOT%\\Moved Documents", moved / "BY MORVA Backups"},
      {REG_EXPAND_SZ, L"%PM_TEST_DOCS_ROOT%\\deleted", fallback},
      {REG_SZ, L"Moved Documents", fallback},
  };
  for (const Case& c : cases) {
    personal.set(c.type, c.value);
    EXPECT_EQ(default_backup_dir(), c.expected) << utf8_of(c.value);
  }
  EXPECT_FALSE(fs::exists(profile)) << "looking a folder up makes none";

  personal.remove();
  EXPECT_EQ(default_backup_dir(), fallback);
  guard.set(L"USERPROFILE", std::nullopt);
  EXPECT_FALSE(default_backup_dir()) << "no value and no profile";
}

// The launcher reads its arguments from the UTF-16 command line: a no-break space before the
// tag is white space that is trimmed, where the ANSI code page would give a byte that is not
// UTF-8 at all, and so no tag.
TEST(WindowsCommandLine, TheLauncherReadsItsArgumentsInUtf16) {
  test::TempDir home;
  ProcessSpec spec;
  spec.program = fs::path(PM_LAUNCHER_BIN);
  spec.args = {"--play", "\xC2\xA0v2.4.0"};
  spec.env = {{"LOCALAPPDATA", utf8_of(home.path())}};
  spec.stdout_file = home.path() / "out.txt";
  spec.stderr_to_stdout = true;
  WinProcessLauncher launcher;
  auto started = launcher.start(spec);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ((*started)->wait(), 1);
  std::ifstream log(home.path() / "PEllmarMorva" / "launcher" / "mobile-play.log",
                    std::ios::binary);
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_EQ(text.str(), "--play: this version is not installed\n");
}

}  // namespace
}  // namespace pm::windows
