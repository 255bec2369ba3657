#include "support/data_folder.hpp"

#include <fstream>
#include <iterator>

namespace pm::test {

namespace fs = std::filesystem;

DataFolder::DataFolder() {
  fs::create_directories(local_app_data());
  fs::create_directories(user_profile() / "Documents");
  fakes.env.vars["LOCALAPPDATA"] = local_app_data().string();
  fakes.env.vars["USERPROFILE"] = user_profile().string();
  fakes.env.folders[KnownFolder::LocalAppData] = local_app_data();
  fakes.env.folders[KnownFolder::UserProfile] = user_profile();
  fakes.env.folders[KnownFolder::Documents] = user_profile() / "Documents";
}

void DataFolder::forget_local_app_data() {
  fakes.env.vars.erase("LOCALAPPDATA");
  fakes.env.folders.erase(KnownFolder::LocalAppData);
}

fs::path DataFolder::install_version(std::string_view tag, std::string_view play_script,
                                     std::optional<std::string_view> env_script) const {
  const fs::path folder = launcher_dir() / "versions" / std::string(tag);
  write_file(folder / "pellmar-amd.exe", "MZ");
  write_file(folder / "scripts" / "PLAY_AMD.ps1", play_script);
  if (env_script) write_file(folder / "scripts" / "ENV_AMD.ps1", *env_script);
  return folder;
}

void DataFolder::write_file(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::optional<std::string> DataFolder::read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace pm::test
