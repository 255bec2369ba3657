#pragma once
// Fixtures of the runtime components: a portable PowerShell 7 archive cut into its four
// release parts with the pins that describe it, a package gallery served by the test forge,
// and a stand-in pwsh on PATH.
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/pins.hpp"
#include "support/fakes.hpp"
#include "support/test_forge.hpp"
#include "support/zip_builder.hpp"
#include "util/json.hpp"

namespace pm::test {

// The files a complete portable copy holds at its root, pwsh.exe first.
std::vector<ZipEntry> portable_pwsh_entries(const std::string& exe = "pwsh.exe of the fixture");

struct PwshFixture {
  std::string exe;                   // the content of its pwsh.exe
  std::string archive;               // the whole archive
  std::array<std::string, 4> parts;  // three of one size and a smaller fourth
  RuntimePins pins;                  // the shipped pins with this archive's values

  // The archive of these entries; `exe` must be the content of their pwsh.exe.
  static PwshFixture make(std::vector<ZipEntry> entries = portable_pwsh_entries(),
                          std::string exe = "pwsh.exe of the fixture");
  // The four release assets on the forge.
  void publish(TestForge& forge) const;
  // The forge path of part 1 to 4.
  static std::string part_path(int number);
};

// The package gallery's download path of a Direct3D 12 package version.
std::string gallery_package_path(const std::string& version);
void put_gallery_package(TestForge& forge, const std::string& version, std::string bytes);
// A package holding the library at its place, and other files beside it.
std::string d3d12_package(const std::string& library);

// Every path below the folder, relative and "/"-separated, sorted; empty for a missing folder.
std::vector<std::string> tree_listing(const std::filesystem::path& folder);

// A body of `size` bytes of one letter, made as it is sent.
Reply generated_reply(std::uint64_t size, char letter);
// The bytes sent with a wait before each piece the forge writes, so that a page's progress is
// seen moving.
Reply paced_reply(std::string bytes, std::chrono::milliseconds wait);
// Bytes that do not compress, so that an archive holding them is as large as they are.
std::string incompressible(std::size_t size);

// Publishes an engine catalog holding these entries on the forge and makes it the launcher's
// published catalog now.
void publish_engine_catalog(TestForge& forge, const Json& engines);

// A file named as the system names PowerShell 7 (pwsh; pwsh.exe on Windows) in a folder of
// its own, and PATH naming that folder. Answers the file.
std::filesystem::path put_pwsh_on_path(FakeEnvironment& env, const std::filesystem::path& folder);

}  // namespace pm::test
