#pragma once
// The pinned integrity values of the runtime components: the SHA-256 digests and byte sizes
// that every downloaded, extracted or installed runtime file is checked against. They live in
// one table, so that the check, the repair and the installs never disagree about a file, and
// so that tests can put their fixtures' values in place of the published files' ones.
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

// A value that stands in until the published file's own is supplied. No content hashes to
// it and no file has that size, so a check against it fails: nothing unverified is accepted.
inline constexpr std::string_view kUnpinnedDigest =
    "0000000000000000000000000000000000000000000000000000000000000000";
inline constexpr std::uint64_t kUnpinnedSize = std::numeric_limits<std::uint64_t>::max();

// One file of a provider: its entry inside the provider's archive (empty when the file is a
// download by itself), its place below the version folder ("/"-separated) and its digest.
struct ProviderFile {
  std::string source;
  std::string target;
  std::string sha256;
};

// One file of the NVIDIA pack: its entry in NVIDIA's SDK archive, its place below the version
// folder (also its entry in the project's own pack), its digest and its size.
struct NvidiaPackFile {
  std::string source;
  std::string target;
  std::string sha256;
  std::uint64_t size = 0;
};

struct RuntimePins {
  // The portable PowerShell 7 archive: the size of each of its four parts and the digest of
  // the whole, and the digest of the pwsh.exe inside it.
  std::array<std::uint64_t, 4> pwsh_archive_parts{};
  std::string pwsh_archive_sha256;
  std::string pwsh_exe_sha256;

  // Microsoft's Direct3D 12 package: the version the repair restores (1.620.2) and the one
  // the provider install puts in (1.614.1), each as the package's and the library's digest.
  std::string d3d12_repair_package_sha256;
  std::string d3d12_repair_library_sha256;
  std::string d3d12_provider_package_sha256;
  std::string d3d12_provider_library_sha256;

  // Intel XeSS and SDL3 come as archives kept in the downloads cache; the FidelityFX
  // libraries are cache entries each by itself.
  std::string xess_archive_sha256;
  std::vector<ProviderFile> xess_files;
  std::string sdl3_archive_sha256;
  std::vector<ProviderFile> sdl3_files;
  std::vector<ProviderFile> fidelityfx_files;

  // The twelve NVIDIA Streamline and DLSS files, in the order every user walks them.
  std::vector<NvidiaPackFile> nvidia_pack_files;
  // NVIDIA's own SDK archive, when the player has put a copy in a downloads folder.
  std::uint64_t streamline_sdk_size = kUnpinnedSize;
  std::string streamline_sdk_sha256;
  // The project's repackaged pack on the forge: the size of each of its two parts and the
  // digest of the whole.
  std::array<std::uint64_t, 2> nvidia_pack_parts{};
  std::string nvidia_pack_sha256;
};

// The pins in force: the shipped ones unless a test has put its own in place.
const RuntimePins& runtime_pins();
const RuntimePins& shipped_runtime_pins();

// Tests: puts a fixture's pins in force while the guard lives.
class ScopedRuntimePins {
 public:
  explicit ScopedRuntimePins(RuntimePins pins);
  ~ScopedRuntimePins();
  ScopedRuntimePins(const ScopedRuntimePins&) = delete;
  ScopedRuntimePins& operator=(const ScopedRuntimePins&) = delete;

 private:
  RuntimePins pins_;
  const RuntimePins* previous_;
};

}  // namespace pm
