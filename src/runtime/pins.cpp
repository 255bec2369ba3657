/*
 * Builds the shipped table of digests and sizes once and keeps an atomic pointer to whichever
 * table is in force. Readers follow that pointer on each call, and a scoped guard points it at a
 * table of its own, then puts the former pointer back. Nested guards therefore have to end in
 * reverse order, or the pointer would go back to a table that is already gone.
 */
#include "runtime/pins.hpp"

#include <atomic>

namespace pm {

namespace {

std::string unpinned() { return std::string(kUnpinnedDigest); }

// The library digests are those the built-in engine catalog lists for the same files, so a
// version installed from it and the launcher's own table agree. The archives, the licence
// texts, PowerShell 7, the Direct3D 12 packages and the NVIDIA files stand unpinned until
// their published digests and sizes are supplied.
RuntimePins make_shipped() {
  RuntimePins pins;
  pins.pwsh_archive_parts = {0, 0, 0, 0};
  pins.pwsh_archive_sha256 = unpinned();
  pins.pwsh_exe_sha256 = unpinned();

  pins.d3d12_repair_package_sha256 = unpinned();
  pins.d3d12_repair_library_sha256 =
      "7077bf74fb7c0731efe9db615432fc2cb10175f9b360c8d5a6d05a5a0a65c6b6";
  pins.d3d12_provider_package_sha256 = unpinned();
  pins.d3d12_provider_library_sha256 = unpinned();

  pins.xess_archive_sha256 = unpinned();
  // expected_runtime_files filters these rows by the ".dll" ending, so the licence text's digest
  // plays no part in the repair test.
  pins.xess_files = {
      {"bin/libxess.dll", "xess/libxess.dll",
       "fb98055fa07ead2bbaa5c65c2d566e5c30ca760393d232ac242e569b69cbafd6"},
      {"bin/libxess_fg.dll", "xess/libxess_fg.dll",
       "1504091c61cb52f876312f10a39f666eff0262d7b4eeeecea6d8730c32fd02db"},
      {"bin/libxell.dll", "xess/libxell.dll",
       "4851b9489fece97b95120f77d5daef59bf9f79a172a5b60afecbaacf084d8681"},
      {"LICENSE.txt", "xess/LICENSE.txt", unpinned()},
  };
  pins.sdl3_archive_sha256 = unpinned();
  // The library has to stay the first row: expected_runtime_files takes only the front of this
  // list.
  pins.sdl3_files = {
      {"SDL3.dll", "SDL3.dll", "6b16bfa48f0b0276c5b7c431106a67580b2adaa3aae343512b9b4ffa15c86529"},
      {"LICENSE.txt", "SDL3-LICENSE.txt", unpinned()},
  };
  // Every row here enters the non-NVIDIA table unfiltered, so a licence text added to this list
  // would be tested as well.
  pins.fidelityfx_files = {
      {"", "fsr/amd_fidelityfx_loader_dx12.dll",
       "845b66dcaf8571b17a542b5a73ab800244524e1974f6b8f4d92fe9fa7af88e69"},
      {"", "fsr/amd_fidelityfx_upscaler_dx12.dll",
       "817d7bd0a608a79093c3b15c5bbe08a236562ada79098195376edde11c667bdc"},
      {"", "fsr/amd_fidelityfx_framegeneration_dx12.dll",
       "2d411c32f24bd9d4368aeec26c01a1cb3524fc52a3a53d00bb6c1741d7e0c24e"},
  };

  const auto nvidia = [](std::string source, std::string target) {
    return NvidiaPackFile{std::move(source), std::move(target), unpinned(), kUnpinnedSize};
  };
  pins.nvidia_pack_files = {
      nvidia("bin/x64/sl.interposer.dll", "streamline/sl.interposer.dll"),
      nvidia("bin/x64/sl.common.dll", "streamline/sl.common.dll"),
      nvidia("bin/x64/sl.dlss.dll", "streamline/sl.dlss.dll"),
      nvidia("bin/x64/sl.dlss_g.dll", "streamline/sl.dlss_g.dll"),
      nvidia("bin/x64/sl.reflex.dll", "streamline/sl.reflex.dll"),
      nvidia("bin/x64/sl.pcl.dll", "streamline/sl.pcl.dll"),
      nvidia("bin/x64/nvngx_dlssg.dll", "streamline/nvngx_dlssg.dll"),
      nvidia("license.txt", "streamline/license.txt"),
      nvidia("bin/x64/reflex.license.txt", "streamline/reflex.license.txt"),
      nvidia("bin/x64/nvngx_dlss.dll", "dlss/nvngx_dlss.dll"),
      nvidia("bin/x64/nvngx_dlssd.dll", "dlss/nvngx_dlssd.dll"),
      nvidia("bin/x64/nvngx_dlss.license.txt", "dlss/nvngx_dlss.license.txt"),
  };
  pins.streamline_sdk_size = kUnpinnedSize;
  pins.streamline_sdk_sha256 = unpinned();
  pins.nvidia_pack_parts = {0, 0};
  pins.nvidia_pack_sha256 = unpinned();
  return pins;
}

std::atomic<const RuntimePins*>& in_force() {
  // A function-local static is set on first use, so a call made during another file's static
  // initialization still finds a valid pointer.
  static std::atomic<const RuntimePins*> pins{&shipped_runtime_pins()};
  return pins;
}

}  // namespace

const RuntimePins& shipped_runtime_pins() {
  static const RuntimePins pins = make_shipped();
  return pins;
}

// The reference names the table in force at this moment. A later swap does not redirect it, and
// one taken under a guard must not outlive that guard.
const RuntimePins& runtime_pins() { return *in_force().load(); }

// pins_ is declared before previous_, so the table is complete before its address is published to
// other readers.
ScopedRuntimePins::ScopedRuntimePins(RuntimePins pins)
    : pins_(std::move(pins)), previous_(in_force().exchange(&pins_)) {}

ScopedRuntimePins::~ScopedRuntimePins() { in_force().store(previous_); }

}  // namespace pm
