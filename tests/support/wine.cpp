#include "wine.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace pm::test {

bool running_under_wine() {
#ifdef _WIN32
  // Wine's ntdll exports its version; Windows' has no such function.
  static const bool wine =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
#else
  return false;
#endif
}

}  // namespace pm::test
