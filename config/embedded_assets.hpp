#pragma once
// The page files compiled into the executable (generated from ui/ at build time).
#include <string_view>
#include <vector>

namespace pm {

struct EmbeddedFile {
  std::string_view path;   // "/index.html"
  std::string_view bytes;  // the file as it is served
};

const std::vector<EmbeddedFile>& embedded_files();

}  // namespace pm
