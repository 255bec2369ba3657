#include "runtime/dlss.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <system_error>

#include "util/path_text.hpp"

namespace pm {
namespace {

// The pinned sizes come with the pack's table in the runtime code; until then no size is
// known and no file counts as present.
constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();
constexpr std::array<DlssPackFile, 12> kDlssPackFiles = {{
    {"streamline/sl.interposer.dll", kUnknownSize},
    {"streamline/sl.common.dll", kUnknownSize},
    {"streamline/sl.dlss.dll", kUnknownSize},
    {"streamline/sl.dlss_g.dll", kUnknownSize},
    {"streamline/sl.reflex.dll", kUnknownSize},
    {"streamline/sl.pcl.dll", kUnknownSize},
    {"streamline/nvngx_dlssg.dll", kUnknownSize},
    {"streamline/license.txt", kUnknownSize},
    {"streamline/reflex.license.txt", kUnknownSize},
    {"dlss/nvngx_dlss.dll", kUnknownSize},
    {"dlss/nvngx_dlssd.dll", kUnknownSize},
    {"dlss/nvngx_dlss.license.txt", kUnknownSize},
}};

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

std::span<const DlssPackFile> dlss_pack_files() { return kDlssPackFiles; }

std::string dlss_files_state(const std::filesystem::path& version_folder,
                             std::span<const DlssPackFile> files) {
  const auto present = [&](const DlssPackFile& file) {
    const auto size = plain_file_size(version_folder / path_from_utf8(file.destination));
    return size && *size == file.size;
  };
  if (std::all_of(files.begin(), files.end(), present)) return "ok";
  return std::any_of(files.begin(), files.end(), present) ? "partial" : "missing";
}

}  // namespace pm
