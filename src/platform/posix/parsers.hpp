#pragma once
// Small pure readers of the Linux text formats the platform layer uses, kept apart from the
// file and system calls so that each can be checked on a fixture.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/system_info.hpp"
#include "util/result.hpp"

namespace pm::posix {

// /proc/meminfo. Windows' commit limit is RAM plus the paging file; Linux enforces its own
// CommitLimit only in strict overcommit mode (vm.overcommit_memory = 2), so outside that
// mode RAM plus swap is the figure with the same meaning.
Result<MemoryStatus> parse_meminfo(std::string_view text, bool strict_overcommit);

// The value of `key` (e.g. "XDG_DOCUMENTS_DIR") in a user-dirs.dirs file, with a leading
// "$HOME" replaced by `home`. The last assignment wins, as when the shell sources the file.
// Nothing when the key is missing or its value is neither absolute nor "$HOME"-relative (or
// "$HOME"-relative with no home to put in).
std::optional<std::filesystem::path> parse_user_dirs(std::string_view text, std::string_view key,
                                                     std::optional<std::string_view> home);

struct PciNames {
  std::optional<std::string> vendor;
  std::optional<std::string> device;  // only looked for under the vendor
};

// Looks the ids up in the text of a pci.ids file.
PciNames lookup_pci_names(std::string_view pci_ids, std::uint32_t vendor_id,
                          std::uint32_t device_id);

// The adapter name built from the PCI names: "<vendor> <device>", or "PCI 1002:73bf" when
// the list does not know the device.
std::string pci_adapter_name(const PciNames& names, std::uint32_t vendor_id,
                             std::uint32_t device_id);

// A sysfs id file such as "0x1002\n".
std::optional<std::uint32_t> parse_hex_id(std::string_view text);

// The parent pid from /proc/<pid>/stat ("pid (comm) state ppid ..."); comm may hold blanks
// and parentheses, so the fields are counted from the last ')'.
std::optional<std::uint32_t> parse_stat_parent(std::string_view stat);

// The state letter from /proc/<pid>/stat ('R', 'S', 'Z', ...).
std::optional<char> parse_stat_state(std::string_view stat);

// The image name of a process, from its /proc entries: the file name of argv[0] (a program
// run through a Windows compatibility layer shows its own name there, with backslashes,
// while its exe link names the loader), else of the exe link, else comm (which the kernel
// cuts to 15 characters).
std::string process_image_name(std::string_view cmdline, std::string_view exe_target,
                               std::string_view comm);

struct CpuInfoFacts {
  std::optional<std::string> model_name;  // the first "model name"
  std::uint32_t logical = 0;              // "processor" entries
  std::uint32_t cores = 0;                // distinct (physical id, core id) pairs
};

// /proc/cpuinfo.
CpuInfoFacts parse_cpuinfo(std::string_view text);

// The first mode of a DRM connector's "modes" file ("2560x1440\n..."); nothing when empty.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_drm_mode(std::string_view text);

}  // namespace pm::posix
