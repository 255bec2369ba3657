// A small program the process tests start. It works through its arguments in order:
//   args              print every argument (argv[0] first), one per line as "arg:<text>"
//   env NAME          print "NAME=<value>" or "NAME unset"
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
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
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
