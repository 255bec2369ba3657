#pragma once
// Facts the snapshot and the F10 card context show that subsystems above the state find out:
// PowerShell 7, the NVIDIA card's generation and driver profile, the DLSS pack and the
// displays' HDR state. The state cannot include their code, so the program installs their
// answers here when it starts (install_state_facts, commands/state_facts_source.hpp); until
// then every fact reads as unknown.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "state/gpu.hpp"

namespace pm {

class StateFacts {
 public:
  virtual ~StateFacts() = default;
  // Whether a PowerShell 7 executable can be found.
  virtual bool pwsh_found() const = 0;
  // "rtx50", "rtx40", "rtx30", "rtx20" or "other".
  virtual std::string nvidia_generation(const std::vector<GpuAdapter>& adapters) const = 0;
  // Whether the port executable can install the NVIDIA driver profile.
  virtual bool nv_profile_supported(const std::filesystem::path& port_executable) const = 0;
  // "ok", "partial" or "missing": the DLSS pack's files in a version folder.
  virtual std::string dlss_state(const std::filesystem::path& version_folder) const = 0;
  // Whether a display is in the HDR10 colour space; nothing when no display could be asked.
  virtual std::optional<bool> displays_hdr_state() const = 0;
};

// The installed facts, or the unknowns: no PowerShell 7, a card of no known generation, no
// driver profile, no DLSS file and no display asked.
const StateFacts& state_facts();

// Installs the facts for the rest of the process (nullptr: the unknowns again). The object
// must outlive every later use.
void set_state_facts(const StateFacts* facts);

}  // namespace pm
