/*
 * Builds in-memory archives, pins computed from them and replies that serve them from the test
 * forge. PwshFixture derives its part sizes and digests from the bytes it has just zipped, so pins
 * and downloads agree. The other helpers make packages, slow or generated bodies, a published
 * engine catalog and a program file on PATH.
 */
#include "support/runtime_fixtures.hpp"

#include <algorithm>
#include <fstream>
#include <memory>
#include <thread>

#include "releases/catalog.hpp"
#include "runtime/providers_d3d12.hpp"
#include "runtime/pwsh.hpp"
#include "util/path_text.hpp"
#include "util/sha256.hpp"

namespace pm::test {

std::vector<ZipEntry> portable_pwsh_entries(const std::string& exe) {
  return {ZipEntry::file("pwsh.exe", exe), ZipEntry::file("pwsh.dll", "pwsh library"),
          ZipEntry::file("hostfxr.dll", "host resolver"), ZipEntry::file("coreclr.dll", "runtime"),
          ZipEntry::file("System.Management.Automation.dll", "automation"),
          ZipEntry::file("System.Private.CoreLib.dll", "core library"),
          ZipEntry::file("pwsh.runtimeconfig.json", "{}"), ZipEntry::file("pwsh.deps.json", "{}"),
          ZipEntry::file("LICENSE.txt", "licence"),
          ZipEntry::file("ThirdPartyNotices.txt", "notices"),
          ZipEntry::file("Modules/Microsoft.PowerShell.Utility/Utility.psd1", "@{}"),
          // Enough that the archive splits into parts of some size.
          ZipEntry::file("en-US/pwsh.resources.dll", std::string(40'000, 'r'), true)};
}

PwshFixture PwshFixture::make(std::vector<ZipEntry> entries, std::string exe) {
  PwshFixture fixture;
  fixture.exe = std::move(exe);
  fixture.archive = zip_bytes(entries);
  const std::size_t size = fixture.archive.size();
  // Rounding down and adding one makes three parts cover more than three quarters: 1000 bytes give
  // 251, 251, 251 and 247.
  const std::size_t part = size / 4 + 1;  // so the fourth is the smallest
  for (std::size_t i = 0; i < 4; ++i) {
    // The start is capped because substr throws when it lies past the end. With 5 bytes the parts
    // hold 2, so the fourth would start at 6; capped at 5 it is empty.
    fixture.parts[i] = fixture.archive.substr(std::min(size, i * part), part);
  }
  fixture.pins = shipped_runtime_pins();
  for (std::size_t i = 0; i < 4; ++i) fixture.pins.pwsh_archive_parts[i] = fixture.parts[i].size();
  // The digest covers the joined archive, while the sizes above are those of the single parts.
  fixture.pins.pwsh_archive_sha256 = sha256_hex(fixture.archive);
  fixture.pins.pwsh_exe_sha256 = sha256_hex(fixture.exe);
  return fixture;
}

std::string PwshFixture::part_path(int number) {
  char suffix[8];
  // Zero-padded to three digits, so part 2 ends in .zip.002.
  std::snprintf(suffix, sizeof suffix, "%03d", number);
  return TestForge::repo_path() + "/releases/download/" + std::string(kPwshReleaseTag) + "/" +
         std::string(kPrivatePwshName) + ".zip." + suffix;
}

void PwshFixture::publish(TestForge& forge) const {
  for (int i = 0; i < 4; ++i) forge.serve(part_path(i + 1), Reply::ok(parts[i]));
}

std::string gallery_package_path(const std::string& version) {
  return std::string(kD3d12PackagePath) + version;
}

void put_gallery_package(TestForge& forge, const std::string& version, std::string bytes) {
  forge.serve(gallery_package_path(version), Reply::ok(std::move(bytes)));
}

std::string d3d12_package(const std::string& library) {
  return zip_bytes({ZipEntry::file("Microsoft.Direct3D.D3D12.nuspec", "<package/>"),
                    ZipEntry::file(std::string(kD3d12LibraryEntry), library),
                    ZipEntry::file("build/native/bin/x64/d3d12SDKLayers.dll", "layers")});
}

std::vector<std::string> tree_listing(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // With the error code, a folder that can't be opened gives an end iterator instead of an
  // exception, and the list stays empty.
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
    out.push_back(std::filesystem::relative(e.path(), folder).generic_string());
  }
  // Directory iteration has no set order, so sorting is what makes listings comparable.
  std::sort(out.begin(), out.end());
  return out;
}

Reply generated_reply(std::uint64_t size, char letter) {
  Reply reply;
  reply.generated_size = size;
  // The offset is ignored because the body is the same letter throughout, so a huge size needs no
  // buffer of that size here.
  reply.generate = [letter](std::uint64_t, char* out, std::size_t n) {
    std::fill_n(out, n, letter);
  };
  return reply;
}

Reply paced_reply(std::string bytes, std::chrono::milliseconds wait) {
  // The generator runs after this function has returned and may be copied with the reply, so the
  // bytes live in a shared string that the copies keep alive.
  auto body = std::make_shared<const std::string>(std::move(bytes));
  Reply reply;
  reply.generated_size = body->size();
  reply.generate = [body, wait](std::uint64_t offset, char* out, std::size_t n) {
    std::this_thread::sleep_for(wait);
    // Copies from the requested offset and stops at the end of the body, so a piece reaching past
    // it is filled in part.
    body->copy(out, n, static_cast<std::size_t>(offset));
  };
  return reply;
}

std::string incompressible(std::size_t size) {
  std::string out(size, '\0');
  // A xorshift generator with a fixed start: the same size gives the same bytes on every run,
  // which keeps digests repeatable. The start must not be zero, since zero shifted and xored stays
  // zero.
  std::uint32_t x = 2463534242u;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
  }
  return out;
}

void publish_engine_catalog(TestForge& forge, const Json& engines) {
  // Dumped once: the size, the digest and the served asset all come from this one text, as a
  // second, different dump would not match its digest.
  const std::string catalog = Json({{"schema", 1}, {"engines", engines}}).dump();
  const Json assets = Json::array({TestForge::asset_json(
      "engine-catalog", "catalog.json", catalog.size(), "sha256:" + sha256_hex(catalog))});
  forge.serve(TestForge::api_path() + "/releases/tags/engine-catalog",
              Reply::ok(TestForge::release_json("engine-catalog", assets).dump()));
  forge.put_asset("engine-catalog", "catalog.json", catalog);
  // The release and its asset are on the forge before this point, because the fetch below reads
  // them straight away; the reset first drops what an earlier test left.
  reset_remote_catalog_for_tests();
  fetch_remote_catalog();
}

std::filesystem::path put_pwsh_on_path(FakeEnvironment& env, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
#ifdef _WIN32
  const auto program = folder / "pwsh.exe";
#else
  const auto program = folder / "pwsh";
#endif
  std::ofstream(program, std::ios::binary) << "#!/bin/sh\n";
  // Replaces the whole PATH of the fake environment, so no other folder is searched through it.
  env.vars["PATH"] = utf8_of(folder);
  return program;
}

}  // namespace pm::test
