#pragma once
// The window tests' side of the stand-in of the web view library: the entry points it offers
// tests, from the same module the host loads, and the way a test drives a window while the
// page plays its part.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/windows/desktop_bridge.hpp"
#include "shell/windows/desktop_host.hpp"

namespace pm::windows {

inline constexpr int kLimitMs = 20'000;  // a guard against a hung window, not a measure

// The test's side of the stand-in, from the module the host loads.
class StandinSide {
 public:
  static StandinSide& get() {
    static StandinSide side;
    return side;
  }
  static std::filesystem::path path() {
    return std::filesystem::path(PM_WEBVIEW_STANDIN).make_preferred();
  }

  void reset(int refuse) { entry<void (*)(int)>("standin_reset")(refuse); }
  void lack(const char* what) { entry<void (*)(const char*)>("standin_lack")(what); }
  int play(const char* kind, const std::string& address) {
    return entry<int (*)(const char*, const char*)>("standin_play")(kind, address.c_str());
  }
  int count(const char* kind) { return entry<int (*)(const char*)>("standin_count")(kind); }
  int wait(const char* kind, const std::string& prefix) {
    return entry<int (*)(const char*, const char*, int)>("standin_wait")(kind, prefix.c_str(),
                                                                         kLimitMs);
  }
  std::string text(const char* kind, int index) {
    auto read = entry<int (*)(const char*, int, char*, int)>("standin_entry");
    const int size = read(kind, index, nullptr, 0);
    if (size < 0) return "(none)";
    std::string out(static_cast<size_t>(size) + 1, '\0');
    read(kind, index, out.data(), size + 1);
    out.resize(static_cast<size_t>(size));
    return out;
  }
  std::vector<std::string> all(const char* kind) {
    std::vector<std::string> out;
    for (int i = 0; i < count(kind); ++i) out.push_back(text(kind, i));
    return out;
  }
  // The document shown calls the bridge's bound function with `message`; answers what
  // settles its promise.
  std::string call(const std::string& message) {
    char seq[32] = {};
    auto send = entry<int (*)(const char*, const char*, char*, int)>("standin_page_call");
    if (!send(std::string(kPostBinding).c_str(), message.c_str(), seq, sizeof seq))
      return "(not sent)";
    const std::string prefix = std::string(seq) + " 0 ";
    const int index = wait("return", prefix);
    if (index < 0) return "(no answer)";
    return text("return", index).substr(prefix.size());
  }

 private:
  StandinSide() : module_(::LoadLibraryW(path().c_str())) {}
  template <class Fn>
  Fn entry(const char* name) {
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
    if (!fn) throw std::runtime_error(std::string("the stand-in has no ") + name);
    return fn;
  }
  HMODULE module_;
};

// Runs the window on this thread while `page` plays on another; the window is destroyed after
// it unless it has gone already.
inline void drive_window(DesktopHost& host, const std::function<void()>& page) {
  std::thread driver([&] {
    page();
    host.destroy();
  });
  host.run();
  driver.join();
}

}  // namespace pm::windows
