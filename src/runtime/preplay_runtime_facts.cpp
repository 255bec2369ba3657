/*
 * Answers two questions about the FidelityFX files from a folder path alone, keeping no state.
 */
#include "runtime/preplay_runtime_facts.hpp"

#include <array>
#include <system_error>

#include "util/path_text.hpp"

namespace pm {

bool fsr_files_missing(const std::filesystem::path& folder) {
  static constexpr std::array<std::string_view, 3> kFiles{
      "amd_fidelityfx_loader_dx12.dll", "amd_fidelityfx_upscaler_dx12.dll",
      "amd_fidelityfx_framegeneration_dx12.dll"};
  for (const auto name : kFiles) {
    const auto path = folder / name;
    std::error_code ec;
    // The type is asked before the size because file_size follows links, and would report a link's
    // target as if the file were here.
    if (entry_type(path, ec) != std::filesystem::file_type::regular || ec) return true;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size == 0) return true;
  }
  return false;
}

std::filesystem::path fidelityfx_provider_dir(const std::filesystem::path& base) {
  return base / "PEllmarMorva" / "providers" / "fidelityfx-v2.4.0";
}

}  // namespace pm
