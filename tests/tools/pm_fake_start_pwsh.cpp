// The start script's stand-in (the preparation runs use pm_fake_pwsh and its scenario steps).
// A stand-in for PowerShell 7 in the tests. It is started as pwsh is, with "-File SCRIPT"
// among its arguments, and follows the scenario written in SCRIPT: every line of the form
//   #fake VERB REST
// is one step, in order (other lines are the script's marker text and are ignored):
//   record FILE        write what it was started with: "arg:<text>" for each argument,
//                      "cwd:<folder>" and "env:<NAME>=<value>" for each variable
//   log FILE TEXT      append the line TEXT to FILE (folders created)
//   windows FILE N     append N frame-time reports, one a second from 12:00:00, each opening
//                      a measured window (120 presents, median 16.0 ms, 1200 draws)
//   stdout TEXT        print TEXT on standard output
//   stderr TEXT        print TEXT on standard error
//   sleep MS           sleep
//   wait-for FILE      wait (up to 60 s) until FILE exists
//   exit N             end with code N, an unsigned 32-bit number (the system keeps what it
//                      can of it)
// A relative FILE is taken from the working folder. Files are written under a temporary
// name and renamed, so a test sees them whole. Without "-File" it exits with 64, with an
// unreadable script with 65.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

void write_whole(const fs::path& file, const std::string& text) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  fs::path temporary = file;
  temporary += ".part";
  std::ofstream(temporary, std::ios::binary) << text;
  fs::rename(temporary, file);
}

void append_line(const fs::path& file, const std::string& line) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::app) << line << "\n";
}

std::string record_of(int argc, char** argv) {
  std::ostringstream out;
  for (int i = 1; i < argc; ++i) out << "arg:" << argv[i] << "\n";
  out << "cwd:" << fs::current_path().string() << "\n";
  for (char** e = environ; *e != nullptr; ++e) out << "env:" << *e << "\n";
  return out.str();
}

std::string window_lines(int count) {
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

void wait_for(const fs::path& file) {
  for (int i = 0; i < 6000 && !fs::exists(file); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

int main(int argc, char** argv) {
  fs::path script;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "-File") script = argv[i + 1];
  }
  if (script.empty()) return 64;
  std::ifstream in(script, std::ios::binary);
  if (!in) return 65;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    static const std::string kPrefix = "#fake ";
    if (line.rfind(kPrefix, 0) != 0) continue;
    std::istringstream step(line.substr(kPrefix.size()));
    std::string verb;
    step >> verb;
    std::string rest;
    std::getline(step >> std::ws, rest);
    const auto first_word = [&] { return rest.substr(0, rest.find(' ')); };
    const auto after_first = [&] {
      const auto space = rest.find(' ');
      return space == std::string::npos ? std::string() : rest.substr(space + 1);
    };
    if (verb == "record") {
      write_whole(rest, record_of(argc, argv));
    } else if (verb == "log") {
      append_line(first_word(), after_first());
    } else if (verb == "windows") {
      const fs::path file = first_word();
      if (file.has_parent_path()) fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary | std::ios::app)
          << window_lines(std::stoi(after_first()));
    } else if (verb == "stdout") {
      std::cout << rest << std::endl;
    } else if (verb == "stderr") {
      std::cerr << rest << std::endl;
    } else if (verb == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(rest)));
    } else if (verb == "wait-for") {
      wait_for(rest);
    } else if (verb == "exit") {
      std::cout.flush();
      std::exit(static_cast<int>(static_cast<std::uint32_t>(std::stoull(rest))));
    }
  }
  return 0;
}
