#pragma once
// A temporary data folder with the game's saved games in it, and helpers to read back what
// the storage commands wrote.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/system_info.hpp"
#include "support/data_folder.hpp"

namespace pm::test {

// A disk with no room left while `partial` is there and plenty once it has gone, as a full
// disk is: the room a partly written output took comes back when the output is removed.
// Installed in place of the fake system facts for its lifetime.
class RoomWhileThere : public SystemInfo {
 public:
  explicit RoomWhileThere(std::filesystem::path partial);
  ~RoomWhileThere() override;
  RoomWhileThere(const RoomWhileThere&) = delete;
  RoomWhileThere& operator=(const RoomWhileThere&) = delete;

  Result<MemoryStatus> memory() const override { return MemoryStatus{}; }
  Result<std::uint64_t> free_disk_bytes(const std::filesystem::path&) const override;

 private:
  std::filesystem::path partial_;
  SystemInfo* replaced_;
};

// The clock in force, with `hook` called at every reading of the Unix time before it
// answers: a test's look at (or a kill at) the moments where the code reads the clock.
// Installed in place of the clock in force for its lifetime.
class ClockReadings : public Clock {
 public:
  explicit ClockReadings(std::function<void()> hook);
  ~ClockReadings() override;
  ClockReadings(const ClockReadings&) = delete;
  ClockReadings& operator=(const ClockReadings&) = delete;

  std::int64_t unix_now() const override;
  std::chrono::steady_clock::time_point steady_now() const override {
    return replaced_->steady_now();
  }
  void sleep_for(std::chrono::milliseconds duration) const override {
    replaced_->sleep_for(duration);
  }
  std::int64_t utc_offset_at(std::int64_t unix_seconds) const override {
    return replaced_->utc_offset_at(unix_seconds);
  }

 private:
  std::function<void()> hook_;
  Clock* replaced_;
};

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
