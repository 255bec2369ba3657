// Stands in for a freshly downloaded launcher in the self-update tests. It is copied to the
// executable's place and started without arguments, so it takes its orders from the file
// "fake-launcher.txt" beside itself: a mode on the first line and the launcher folder on the
// second.
//   marker        write "2.0.0 <pid>" to launcher-started.txt, then wait for a "stop" file
//                 beside itself (at most 20 s)
//   marker-exit   write the marker and end at once with code 0
//   exit N        end at once with code N, writing nothing
//   silent        write nothing and wait for the "stop" file (at most 60 s)
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

void wait_for_stop(const fs::path& stop, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(stop) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void write_marker(const fs::path& folder) {
  fs::create_directories(folder);
  const auto temporary = folder / "launcher-started.txt.part";
#ifdef _WIN32
  std::ofstream(temporary) << "2.0.0 " << ::GetCurrentProcessId();
#else
  std::ofstream(temporary) << "2.0.0 " << getpid();
#endif
  fs::rename(temporary, folder / "launcher-started.txt");
}

fs::path self_path() {
#ifdef _WIN32
  wchar_t buffer[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  return fs::path(std::wstring(buffer, n));
#else
  return fs::read_symlink("/proc/self/exe");
#endif
}

}  // namespace

int main() {
  const fs::path self = self_path();
  std::ifstream orders(self.parent_path() / "fake-launcher.txt");
  std::string mode, folder;
  std::getline(orders, mode);
  std::getline(orders, folder);
  const fs::path stop = self.parent_path() / "stop";
  if (mode == "marker" || mode == "marker-exit") {
    write_marker(folder);
    if (mode == "marker") wait_for_stop(stop, std::chrono::seconds(20));
    return 0;
  }
  if (mode.starts_with("exit ")) return std::stoi(mode.substr(5));
  if (mode == "silent") wait_for_stop(stop, std::chrono::seconds(60));
  return 0;
}
