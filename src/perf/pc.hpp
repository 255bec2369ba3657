#pragma once
// The PC facts: one snapshot of the player's machine, its file pc.json, and two small
// readers other parts of the launcher share (a registry number, the free disk space).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace pm {

struct PcInfo {
  std::string cpu;
  std::uint32_t cores = 0;
  std::uint32_t threads = 0;
  std::string gpu;
  std::uint32_t gpu_vendor = 0;
  std::uint64_t vram_mb = 0;
  std::string driver;
  std::uint64_t ram_mb = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t refresh = 0;
  std::optional<bool> rebar;
  std::optional<bool> hags;
  std::optional<bool> game_mode;
  std::optional<std::uint64_t> free_disk_gb;
  std::string windows_build;

  bool operator==(const PcInfo&) const = default;
};

// Takes the snapshot afresh. Blocking; never fails: a fact that cannot be read keeps its
// default.
PcInfo probe_pc();

// The text of pc.json: the 16 fields in order, two-space indented, no final line break.
std::string serialize_pc_info(const PcInfo& info);
// The same record as a JSON object, for the answers that carry it.
Json pc_info_json(const PcInfo& info);

// Reads the text of a pc.json (an object with any subset of the fields, or an array in field
// order); a missing field takes its default.
Result<PcInfo> parse_pc_report(std::string_view text);

// pc.json in the launcher folder.
Result<std::filesystem::path> pc_json_path();
Status write_pc_json(const PcInfo& info);
// Nothing when the file is missing or unreadable.
std::optional<PcInfo> read_pc_json();

// A 32-bit number value (type 4, four bytes); nothing on any failure.
std::optional<std::uint32_t> read_registry_dword(RegistryHive hive, std::string_view subkey,
                                                 std::string_view value_name);

// Free bytes available to the user on the folder's volume, in whole GiB.
std::optional<std::uint64_t> disk_free_gb(const std::filesystem::path& folder);

// The driver version's four 16-bit parts, most significant first, joined by ".".
std::string driver_version_text(std::uint64_t version);

}  // namespace pm
