#pragma once
// Hands links, folders and files to the system's own programs.
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace pm {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open_url(const std::string& url) = 0;
  virtual Status open_path(const std::filesystem::path& path) = 0;
  // Opens the folder that holds the file with the file selected where the system can.
  virtual Status reveal(const std::filesystem::path& file) = 0;
};

}  // namespace pm
