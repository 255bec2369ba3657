#pragma once
// Sets and unsets variables of the test process's real environment, and puts every one of
// them back as it was when the guard ends.
#include <cstdlib>
#ifdef _WIN32
#include <windows.h>
#endif
#include <map>
#include <optional>
#include <string>

namespace pm::test {

class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) apply(name, value);
  }

  // A value sets the variable, nothing unsets it.
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    apply(name, value);
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // The values are UTF-8; an empty one removes the variable, the way the C runtime's
    // environment has it.
    const auto wide = [](const std::string& text) {
      std::wstring out(text.size(), L'\0');
      out.resize(static_cast<std::size_t>(
          ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                                static_cast<int>(out.size()))));
      return out;
    };
    ::_wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
#else
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
#endif
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace pm::test
