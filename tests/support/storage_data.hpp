#pragma once
// A temporary data folder with the game's saved games in it, and helpers to read back what
// the storage commands wrote.
#include <filesystem>
#include <string>
#include <vector>

#include "support/data_folder.hpp"

namespace pm::test {

class StorageData : public DataFolder {
 public:
  std::filesystem::path game() const { return data_dir() / "data" / "7952987A"; }
  std::filesystem::path saves() const { return game() / "saves"; }
  std::filesystem::path storage() const { return game() / "storage"; }
  std::filesystem::path backups() const {
    return user_profile() / "Documents" / "BY MORVA Backups";
  }
  std::filesystem::path outside() const { return temp.path() / "outside"; }

  // Every path below the folder, relative and sorted, links marked " -> link".
  static std::vector<std::string> tree(const std::filesystem::path& root);
  // The files of a folder (not below it), sorted.
  static std::vector<std::string> names_in(const std::filesystem::path& folder);
};

}  // namespace pm::test
