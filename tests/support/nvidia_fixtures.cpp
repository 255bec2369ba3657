/*
 * Makes archives and pins that agree with each other. The make step gives the pinned rows made-up
 * contents, rewrites their digests and sizes to match, and zips those contents twice, under source
 * names and under target names. The pack is then cut in two, and publish serves the halves at the
 * paths part_path builds.
 */
#include "support/nvidia_fixtures.hpp"

#include "runtime/nvidia_install.hpp"
#include "support/runtime_fixtures.hpp"
#include "util/sha256.hpp"

namespace pm::test {

std::string NvidiaFixture::content_of(const std::string& target) { return "NVIDIA file " + target; }

std::vector<ZipEntry> NvidiaFixture::entries(bool by_source) const {
  std::vector<ZipEntry> out;
  for (const NvidiaPackFile& row : pins.nvidia_pack_files) {
    // The content depends on the target even under a source name, so one row has the same bytes in
    // both archives.
    out.push_back(ZipEntry::file(by_source ? row.source : row.target, content_of(row.target)));
  }
  return out;
}

NvidiaFixture NvidiaFixture::make(RuntimePins base, std::size_t padding) {
  NvidiaFixture f;
  f.pins = std::move(base);
  for (NvidiaPackFile& row : f.pins.nvidia_pack_files) {
    const std::string content = content_of(row.target);
    row.sha256 = sha256_hex(content);
    row.size = content.size();
  }
  f.sdk = zip_bytes(f.entries(true));
  std::vector<ZipEntry> pack_entries = f.entries(false);
  if (padding > 0)
    pack_entries.push_back(ZipEntry::file("padding.bin", incompressible(padding), true));
  f.pack = zip_bytes(pack_entries);
  // An odd size leaves the extra byte to the second half: 101 bytes become 50 and 51.
  const std::size_t half = f.pack.size() / 2;
  f.parts = {f.pack.substr(0, half), f.pack.substr(half)};
  f.pins.streamline_sdk_size = f.sdk.size();
  f.pins.streamline_sdk_sha256 = sha256_hex(f.sdk);
  f.pins.nvidia_pack_parts = {f.parts[0].size(), f.parts[1].size()};
  f.pins.nvidia_pack_sha256 = sha256_hex(f.pack);
  return f;
}

std::string NvidiaFixture::part_path(int number) {
  return TestForge::repo_path() + "/releases/download/" + std::string(kNvidiaPackRelease) + "/" +
         std::string(kNvidiaPackStem) + ".00" + std::to_string(number);
}

void NvidiaFixture::publish(TestForge& forge) const {
  for (int i = 0; i < 2; ++i) forge.serve(part_path(i + 1), Reply::ok(parts[i]));
}

}  // namespace pm::test
