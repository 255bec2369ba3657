#include "runtime/dlss.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include "runtime/nvidia_pack.hpp"
#include "util/path_text.hpp"

namespace pm {
namespace {

// A file whose metadata can be read and that is neither a folder nor a link: a link in
// the place of a version's file does not count as the file.
std::optional<std::uintmax_t> plain_file_size(const std::filesystem::path& path) {
  if (!is_plain_file(path)) return std::nullopt;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

}  // namespace

std::vector<DlssPackFile> dlss_pack_files() {
  std::vector<DlssPackFile> rows;
  for (const NvidiaPackFile& file : nvidia_pack_files()) rows.push_back({file.target, file.size});
  return rows;
}

std::string dlss_files_state(const std::filesystem::path& version_folder,
                             std::span<const DlssPackFile> files) {
  const auto present = [&](const DlssPackFile& file) {
    const auto size = plain_file_size(version_folder / path_from_utf8(file.destination));
    return size && *size == file.size;
  };
  // Each file is looked at once: the snapshot asks this on every refresh of the page.
  const auto found = std::count_if(files.begin(), files.end(), present);
  if (found == static_cast<std::ptrdiff_t>(files.size())) return "ok";
  return found > 0 ? "partial" : "missing";
}

}  // namespace pm
