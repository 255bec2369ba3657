#pragma once
// Builds ZIP archives for tests with libzip, hostile ones included: names the product must
// refuse, link entries, stored entries whose bytes a test can damage afterwards.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pm::test {

struct ZipEntry {
  // WindowsLink: a file entry made on DOS or NTFS whose attributes mark a reparse point (a
  // link or junction there), with `system` the ZIP "made by" system.
  enum class Kind { File, Folder, Link, WindowsLink };
  std::string name;
  std::string content;  // a link's target for Kind::Link
  Kind kind = Kind::File;
  bool stored = false;  // no compression, so that the content appears as is in the archive
  std::uint8_t system = 0;

  static ZipEntry file(std::string name, std::string content, bool stored = false) {
    return {std::move(name), std::move(content), Kind::File, stored};
  }
  static ZipEntry folder(std::string name) { return {std::move(name), "", Kind::Folder, false}; }
  static ZipEntry link(std::string name, std::string target) {
    return {std::move(name), std::move(target), Kind::Link, true};
  }
  static ZipEntry windows_link(std::string name, std::string target, std::uint8_t system) {
    return {std::move(name), std::move(target), Kind::WindowsLink, true, system};
  }
};

// Writes the archive; throws std::runtime_error when libzip refuses. Every entry carries the
// same fixed time, so that the same entries always give the same bytes, whenever they are built.
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);
std::string zip_bytes(const std::vector<ZipEntry>& entries);

// Replaces every occurrence of `from` in the file's bytes by `to` (same length).
void patch_file(const std::filesystem::path& path, const std::string& from, const std::string& to);

}  // namespace pm::test
