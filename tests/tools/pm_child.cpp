// A small program the process tests start. It works through its arguments in order:
//   args              print every argument (argv[0] first), one per line as "arg:<text>"
//   env NAME          print "NAME=<value>" or "NAME unset"
//   env-all PREFIX    print every variable whose name begins with PREFIX (letter case as
//                     given) as "NAME=value", each UTF-16 unit outside ASCII as \uXXXX, in
//                     the order of the environment (Windows only)
//   std-kinds FILE    write what standard input, output and error are, as "in=K out=K err=K"
//                     with K one of console, nul, file, pipe, none (Windows only)
//   cwd               print the working folder
//   out TEXT          print TEXT on standard output
//   err TEXT          print TEXT on standard error
//   pidfile FILE      write its own pid to FILE
//   grandchild FILE   start a copy of itself that sleeps, and write that copy's pid to FILE
//   grandchild-alone FILE   the same, with the copy in a session (and group) of its own
//   sleep MS          sleep
//   signal N          end by signal N
//   exit N            end with code N
// Files are written under a temporary name and renamed, so a test sees them whole.
#include <signal.h>
#ifdef _WIN32
#include <windows.h>
// The system headers below build on the types of windows.h.
#include <winternl.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

namespace {

void write_file(const std::string& file, const std::string& text) {
  const std::string temporary = file + ".part";
  std::ofstream(temporary) << text;
  std::filesystem::rename(temporary, file);
}

#ifdef _WIN32
// The copy is a plain child; on Windows a job holds it with its parent ("alone" has no
// session to leave).
void start_grandchild(const char*, const std::string& file, bool) {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" sleep 600000";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
    std::exit(90);
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  write_file(file, std::to_string(info.dwProcessId));
}

std::string escaped(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char unit[8];
      std::snprintf(unit, sizeof unit, "\\u%04X", static_cast<unsigned>(c));
      out += unit;
    }
  }
  return out;
}

void print_variables(const std::string& prefix) {
  const std::wstring wide(prefix.begin(), prefix.end());
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* at = block; *at != L'\0'; at += std::wcslen(at) + 1) {
    const std::wstring_view entry(at);
    if (entry.starts_with(wide)) std::cout << escaped(entry) << "\n";
  }
  ::FreeEnvironmentStringsW(block);
}

// Whether the handle is the NUL device: its object's name ends so ("\\Device\\Null", and a
// path to /dev/null under Wine).
bool is_nul_device(HANDLE handle) {
  using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  if (query == nullptr) return false;
  alignas(8) unsigned char buffer[2048];
  ULONG length = 0;
  if (query(handle, 1 /* its name */, buffer, sizeof buffer, &length) != 0) return false;
  const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer);
  if (name->Buffer == nullptr) return false;
  std::wstring text(name->Buffer, name->Length / sizeof(wchar_t));
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text.ends_with(L"\\null") || text.ends_with(L"/null");
}

// A console that cannot be asked about its mode (what Wine without a display gives a new
// console) still counts as one: it is a character device other than NUL.
std::string kind_of(DWORD which) {
  HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) return "console";
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return "file";
    case FILE_TYPE_CHAR:
      return is_nul_device(handle) ? "nul" : "console";
    case FILE_TYPE_PIPE:
      return "pipe";
    default:
      return "none";
  }
}
#else
void start_grandchild(const char* self, const std::string& file, bool alone) {
  const pid_t pid = fork();
  if (pid < 0) std::exit(90);
  if (pid == 0) {
    if (alone) setsid();
    execl(self, self, "sleep", "600000", static_cast<char*>(nullptr));
    _exit(91);
  }
  write_file(file, std::to_string(pid));
}
#endif

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string verb = argv[i];
    const auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "pm_child: " << verb << " needs a value\n";
        std::exit(99);
      }
      return argv[++i];
    };
    if (verb == "args") {
      for (int j = 0; j < argc; ++j) std::cout << "arg:" << argv[j] << "\n";
    } else if (verb == "env") {
      const std::string name = next();
      const char* value = std::getenv(name.c_str());
      std::cout << name << (value ? std::string("=") + value : std::string(" unset")) << "\n";
#ifdef _WIN32
    } else if (verb == "env-all") {
      print_variables(next());
    } else if (verb == "std-kinds") {
      write_file(next(), "in=" + kind_of(STD_INPUT_HANDLE) + " out=" + kind_of(STD_OUTPUT_HANDLE) +
                             " err=" + kind_of(STD_ERROR_HANDLE));
#endif
    } else if (verb == "cwd") {
      std::cout << std::filesystem::current_path().string() << "\n";
    } else if (verb == "out") {
      std::cout << next() << "\n";
    } else if (verb == "err") {
      std::cout.flush();
      std::cerr << next() << "\n";
    } else if (verb == "pidfile") {
#ifdef _WIN32
      write_file(next(), std::to_string(::GetCurrentProcessId()));
#else
      write_file(next(), std::to_string(getpid()));
#endif
    } else if (verb == "grandchild" || verb == "grandchild-alone") {
      start_grandchild(argv[0], next(), verb == "grandchild-alone");
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(next())));
    } else if (verb == "signal") {
      std::cout.flush();
      raise(std::stoi(next()));
    } else if (verb == "exit") {
      std::cout.flush();
      return std::stoi(next());
    } else {
      std::cerr << "pm_child: unknown verb " << verb << "\n";
      return 98;
    }
    std::cout.flush();
  }
  return 0;
}
