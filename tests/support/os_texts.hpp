#pragma once
// The system's own words for failures the tests bring about, where Windows answers with
// another error than POSIX does.
#include <string>

#include "util/result.hpp"

namespace pm::test {

// Opening a folder as if it were a file.
inline std::string folder_opened_as_file_text() {
#ifdef _WIN32
  return os_error_text(5);  // ERROR_ACCESS_DENIED: Windows opens no folder as a file
#else
  return "Is a directory (os error 21)";
#endif
}

// Removing (std::filesystem::remove) a folder that still holds entries.
inline std::string folder_not_empty_text() {
#ifdef _WIN32
  // The C++ library tries the folder as a file once RemoveDirectoryW has refused it, and
  // answers that second refusal.
  return os_error_text(5);
#else
  return "Directory not empty (os error 39)";
#endif
}

}  // namespace pm::test
