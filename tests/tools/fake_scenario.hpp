#pragma once
// The scenario language of the fake programs that stand in for PowerShell 7 (for both the
// preparation and the start scripts) and the port's executable. A scenario is a text; only its
// lines that begin with "@" are steps, so that a fake script can also hold whatever marker
// texts a test needs. Steps, run in order:
//   @out TEXT            TEXT and a line feed on standard output
//   @err TEXT            the same on standard error
//   @out-part TEXT       TEXT without a line feed (a line written in pieces)
//   @out-flood N         N lines "PROGRESS i/N" on standard output
//   @out-long BYTES      BYTES letters without a line feed on standard output
//   @log NAME            the run log ${LogDirectory}/NAME and its console copy NAME.stdout.log
//                        are created, and "writing the log (log: PATH)" is printed
//   @logline TEXT        TEXT and a line feed appended to the run log
//   @progress TEXT       TEXT and a line feed appended to the console copy
//   @progress-part TEXT  TEXT without a line feed appended to the console copy
//   @progress-hex HEX    the bytes spelled by HEX appended to the console copy
//   @progress-flood N    N lines "PROGRESS i/N" appended to the console copy
//   @progress-long BYTES BYTES letters without a line feed appended to the console copy
//   @append FILE TEXT    TEXT and a line feed appended to FILE (a log the game writes)
//   @windows FILE N      N frame-time reports appended to FILE, one a second from 12:00:00,
//                        each a measured window (120 presents, median 16.0 ms, 1200 draws)
//   @record FILE         writes FILE: "arg:A" for each argument, "cwd:FOLDER", "env:NAME=VALUE"
//   @touch FILE          creates FILE (tells the test a point was reached)
//   @wait-file FILE      waits until FILE exists (at most 60 s, then exits with 97)
//   @sleep MS            sleeps
//   @hang                sleeps until it is killed
//   @grandchild FILE     starts a process that sleeps holding the output pipes, pid to FILE
//   @grandchild-alone FILE  the same, the process in a session of its own
//   @signal N            ends by signal N
//   @exit N              ends with code N, an unsigned 32-bit number or a negative one (the
//                        system keeps what it can of it); the end of the scenario ends with 0
// In TEXT, NAME, FILE and HEX, ${Name} is the value that followed the argument "-Name" and
// ${env:NAME} the value of the environment variable. A relative FILE is taken from the working
// folder; the folders of a FILE written are made. Whole files are written under a temporary
// name and renamed, so that a test sees them whole.
#include <signal.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace fake {

// The running fake program's own file.
inline std::filesystem::path self_path() {
#ifdef _WIN32
  wchar_t buffer[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, n));
#else
  return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

[[noreturn]] inline void hang() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

#ifdef _WIN32
// A copy of the program started with this as its only argument sleeps until it is killed
// (the Windows stand-in for a forked child).
inline constexpr const char* kHangArgument = "--pm-fake-hang";
#endif

class Scenario {
 public:
  Scenario(int argc, char** argv) : self_(argv[0]) {
#ifdef _WIN32
    if (argc == 2 && std::string(argv[1]) == kHangArgument) hang();
#endif
    for (int i = 1; i < argc; ++i) {
      args_.emplace_back(argv[i]);
      if (argv[i][0] == '-' && i + 1 < argc) params_[argv[i] + 1] = argv[i + 1];
    }
  }

  const std::map<std::string, std::string>& params() const { return params_; }

  int run(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] != '@') continue;
      const std::size_t space = line.find(' ');
      const std::string verb = line.substr(1, space == std::string::npos ? space : space - 1);
      const std::string value = space == std::string::npos ? "" : expand(line.substr(space + 1));
      if (const auto code = step(verb, value)) return *code;
    }
    return 0;
  }

 private:
  std::string expand(const std::string& text) const {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t end = text.find('}', i);
      if (text.compare(i, 2, "${") == 0 && end != std::string::npos) {
        const std::string name = text.substr(i + 2, end - i - 2);
        if (name.rfind("env:", 0) == 0) {
          const char* value = std::getenv(name.substr(4).c_str());
          out += value ? value : "";
        } else if (auto it = params_.find(name); it != params_.end()) {
          out += it->second;
        }
        i = end + 1;
      } else {
        out += text[i++];
      }
    }
    return out;
  }

  static void make_parent(const std::filesystem::path& file) {
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  }

  static void append(const std::filesystem::path& file, const std::string& bytes) {
    make_parent(file);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << bytes;
  }

  static void write_whole(const std::string& file, const std::string& text) {
    make_parent(file);
    const std::string temporary = file + ".part";
    std::ofstream(temporary, std::ios::binary) << text;
    std::filesystem::rename(temporary, file);
  }

  // The first word of a value and what follows its blank.
  static std::pair<std::string, std::string> split_first(const std::string& value) {
    const std::size_t space = value.find(' ');
    if (space == std::string::npos) return {value, ""};
    return {value.substr(0, space), value.substr(space + 1)};
  }

  static std::string window_lines(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) {
      char stamp[64];
      std::snprintf(stamp, sizeof stamp, "2025-03-14T12:%02d:%02d.000Z", i / 60 % 60, i % 60);
      lines +=
          std::string(stamp) + " INFO frame times: 120 presents, median 16.0 ms, 0 over 100 ms\n";
      lines += std::string(stamp) + " INFO 1200 draws/frame\n";
    }
    return lines;
  }

  static std::string flood(unsigned long long n) {
    std::string text;
    text.reserve(n * 20);
    char line[64];
    for (unsigned long long i = 1; i <= n; ++i) {
      const int length = std::snprintf(line, sizeof line, "PROGRESS %llu/%llu\n", i, n);
      text.append(line, static_cast<std::size_t>(length));
    }
    return text;
  }

#ifdef _WIN32
  // The copy inherits the output handles, as a forked child would; "alone" has no session to
  // leave on Windows.
  void start_grandchild(const std::string& file, bool) const {
    std::cout.flush();
    const std::wstring self = self_path().native();
    std::wstring line = L"\"" + self + L"\" --pm-fake-hang";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &info)) {
      std::exit(90);
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    write_whole(file, std::to_string(info.dwProcessId));
  }
#else
  void start_grandchild(const std::string& file, bool alone) const {
    std::cout.flush();
    const pid_t pid = fork();
    if (pid < 0) std::exit(90);
    if (pid == 0) {
      if (alone) setsid();
      for (;;) pause();
    }
    write_whole(file, std::to_string(pid));
  }
#endif

  // Nothing to go on, else the exit code.
  std::optional<int> step(const std::string& verb, const std::string& value) {
    if (verb == "out") {
      std::cout << value << "\n" << std::flush;
    } else if (verb == "err") {
      std::cerr << value << "\n" << std::flush;
    } else if (verb == "out-part") {
      std::cout << value << std::flush;
    } else if (verb == "out-flood") {
      std::cout << flood(std::stoull(value)) << std::flush;
    } else if (verb == "out-long") {
      std::cout << std::string(std::stoull(value), 'x') << std::flush;
    } else if (verb == "log") {
      log_ = std::filesystem::path(params_["LogDirectory"]) / value;
      progress_ = log_;
      progress_ += ".stdout.log";
      std::ofstream(log_, std::ios::binary | std::ios::trunc).flush();
      std::ofstream(progress_, std::ios::binary | std::ios::trunc).flush();
      std::cout << "writing the log (log: " << log_.string() << ")\n" << std::flush;
    } else if (verb == "logline") {
      append(log_, value + "\n");
    } else if (verb == "progress") {
      append(progress_, value + "\n");
    } else if (verb == "progress-part") {
      append(progress_, value);
    } else if (verb == "progress-hex") {
      std::string bytes;
      for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(value.substr(i, 2), nullptr, 16)));
      }
      append(progress_, bytes);
    } else if (verb == "progress-flood") {
      append(progress_, flood(std::stoull(value)));
    } else if (verb == "progress-long") {
      append(progress_, std::string(std::stoull(value), 'x'));
    } else if (verb == "append") {
      const auto [file, text] = split_first(value);
      append(file, text + "\n");
    } else if (verb == "windows") {
      const auto [file, count] = split_first(value);
      append(file, window_lines(std::stoi(count)));
    } else if (verb == "record") {
      std::string text;
      for (const auto& arg : args_) text += "arg:" + arg + "\n";
      text += "cwd:" + std::filesystem::current_path().string() + "\n";
      for (char** entry = environ; *entry != nullptr; ++entry)
        text += "env:" + std::string(*entry) + "\n";
      write_whole(value, text);
    } else if (verb == "touch") {
      write_whole(value, "");
    } else if (verb == "wait-file") {
      const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!std::filesystem::exists(value)) {
        if (std::chrono::steady_clock::now() > cap) return 97;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(value)));
    } else if (verb == "hang") {
      hang();
    } else if (verb == "grandchild" || verb == "grandchild-alone") {
      start_grandchild(value, verb == "grandchild-alone");
    } else if (verb == "signal") {
      std::cout.flush();
      raise(std::stoi(value));
    } else if (verb == "exit") {
      std::cout.flush();
      return static_cast<int>(static_cast<std::uint32_t>(std::stoll(value)));
    } else {
      std::cerr << self_ << ": unknown step @" << verb << "\n";
      return 98;
    }
    return std::nullopt;
  }

  std::string self_;
  std::vector<std::string> args_;
  std::map<std::string, std::string> params_;
  std::filesystem::path log_, progress_;
};

}  // namespace fake
