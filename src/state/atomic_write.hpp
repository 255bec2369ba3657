#pragma once
// Whole-file replacement: a reader sees the old content or the new one, never a mix.
#include <filesystem>
#include <mutex>
#include <string_view>

#include "util/result.hpp"

namespace pm {

// The file beside the target that the content goes to first: the extension replaced by
// "tmp" (config.json -> config.tmp, notes -> notes.tmp, .profile -> .profile.tmp).
std::filesystem::path atomic_temp_path(const std::filesystem::path& target);

// Creates the parent folders, writes the content to the temporary file (made anew, after
// whatever stood at its name is removed), forces it to the disk and renames it over the
// target. On failure the target keeps its old content and the temporary file may stay.
// Writers of one target in this process take turns.
Status atomic_write_file(const std::filesystem::path& target, std::string_view content);

// Held across a read-change-write of one file so that no other writer in this process
// interleaves (its change would otherwise be lost). The same thread may take it again, so a
// holder can call functions that take it themselves.
class FileUpdateLock {
 public:
  explicit FileUpdateLock(const std::filesystem::path& target);
  FileUpdateLock(FileUpdateLock&&) = default;

 private:
  std::unique_lock<std::recursive_mutex> lock_;
};

// Whether a read-change-write helper writes the record back when the change left it as it
// was read: Always (the file is rewritten in the writer's own form) or only WhenChanged (the
// file is left exactly as it is).
enum class Rewrite { Always, WhenChanged };

}  // namespace pm
