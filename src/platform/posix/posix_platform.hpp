#pragma once
// The platform interfaces as this Linux machine answers them. Where Linux has the fact the
// answer is real; where it has none (the registry) a small stand-in answers.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/services.hpp"

namespace pm::posix {

// Variables from the process environment. Known folders:
// - LocalAppData: LOCALAPPDATA when set (used as it stands, as on Windows), else
//   $XDG_DATA_HOME, else ~/.local/share;
// - UserProfile: $HOME;
// - Documents: $XDG_DOCUMENTS_DIR, else that entry of $XDG_CONFIG_HOME/user-dirs.dirs
//   (~/.config/user-dirs.dirs), else ~/Documents;
// - ProgramFiles: /usr/local, where programs installed by hand for all users go;
// - Temporary: $TMPDIR, else /tmp.
// XDG variables that are empty or relative are ignored, as the XDG base directory rules say.
class PosixEnvironment : public Environment {
 public:
  std::optional<std::string> var(std::string_view name) const override;
  std::optional<std::filesystem::path> known_folder(KnownFolder folder) const override;
};

// Linux has no registry: every read answers no value, which callers already treat as a
// missing key.
class NoRegistry : public Registry {
 public:
  std::optional<RegistryValue> read(RegistryHive hive, std::string_view key,
                                    std::string_view value_name) const override;
  std::vector<std::string> subkey_names(RegistryHive hive, std::string_view key) const override;
};

// The processes under a proc file system (/proc, or a fixture tree in tests).
class ProcProcessList : public ProcessList {
 public:
  explicit ProcProcessList(std::filesystem::path proc_root = "/proc");
  Result<std::vector<ProcessInfo>> list() const override;

 private:
  std::filesystem::path root_;
};

// Starts children with posix_spawn, each in a process group of its own so that the whole
// tree can be ended together. Standard input is /dev/null and the child inherits no open
// descriptor beyond the standard three. A program name without a slash is looked up on PATH.
// `no_window` and `new_console` have nothing to do here: Linux opens no console window for
// a child.
class PosixProcessLauncher : public ProcessLauncher {
 public:
  Result<std::unique_ptr<ChildProcess>> start(const ProcessSpec& spec) override;
};

class ProcMemoryInfo : public SystemInfo {
 public:
  explicit ProcMemoryInfo(std::filesystem::path proc_root = "/proc");
  Result<MemoryStatus> memory() const override;
  Result<std::uint64_t> free_disk_bytes(const std::filesystem::path& path) const override;

 private:
  std::filesystem::path root_;
};

// The display adapters under /sys/class/drm: every card<N> with a PCI device behind it.
// Names come from the first pci.ids list that exists.
class SysfsGpuAdapters : public GpuAdapterSource {
 public:
  SysfsGpuAdapters(std::filesystem::path drm_root = "/sys/class/drm",
                   std::vector<std::filesystem::path> pci_ids_files = {
                       "/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"});
  std::vector<GpuAdapterInfo> adapters() const override;

 private:
  std::filesystem::path drm_root_;
  std::vector<std::filesystem::path> pci_ids_files_;
};

// Hands targets to xdg-open. It waits a moment for xdg-open's verdict so that a target it
// cannot open is reported; a handler that keeps running is left to run.
class XdgOpener : public Opener {
 public:
  explicit XdgOpener(ProcessLauncher& launcher, std::filesystem::path program = "xdg-open",
                     std::chrono::milliseconds verdict_wait = std::chrono::milliseconds(1500));
  Status open_url(const std::string& url) override;
  Status open_path(const std::filesystem::path& path) override;
  // xdg-open cannot select a file, so the folder that holds it is opened.
  Status reveal(const std::filesystem::path& file) override;

 private:
  Status open(const std::string& target);
  ProcessLauncher& launcher_;
  std::filesystem::path program_;
  std::chrono::milliseconds verdict_wait_;
};

// Linux has no elevation prompt for a Windows installer: nothing is started.
class NoElevation : public Elevation {
 public:
  Result<int> run_elevated(const std::filesystem::path& program,
                           const std::string& arguments) override;
};

// Nothing here can vouch for a Windows signature, so no file counts as signed.
class NoSignatureCheck : public SignatureCheck {
 public:
  bool signed_by_microsoft(const std::filesystem::path& file,
                           std::chrono::milliseconds limit) override;
};

class SystemClock : public StdClock {
 public:
  std::int64_t utc_offset_at(std::int64_t unix_seconds) const override;
};

// Linux has no installed streaming host to match a listener against: the owner is unknown and
// callers go on without that check.
class UnknownListenerOwners : public ListenerOwners {
 public:
  ListenerOwner loopback_listener(std::uint16_t, const std::filesystem::path&) const override {
    return ListenerOwner::Unknown;
  }
};

// The processor's own CPUID and XGETBV instructions (x86 only; elsewhere all zero).
class NativeCpuId : public CpuIdSource {
 public:
  CpuRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf) const override;
  std::optional<std::uint64_t> xgetbv(std::uint32_t index) const override;
};

// Linux's stand-ins for the machine facts: the processor from /proc/cpuinfo, the display
// from the first connected DRM connector's preferred mode (no refresh rate), a driver when
// the kernel has bound one to the card. Linux has no Direct3D, so the device questions
// (mesh shaders, upload heaps, shader model) stay unknown.
class LinuxPcFacts : public PcFactsSource {
 public:
  LinuxPcFacts(std::filesystem::path proc_root = "/proc",
               std::filesystem::path drm_root = "/sys/class/drm");
  std::optional<std::string> cpu_name() const override;
  std::optional<std::uint32_t> physical_cores() const override;
  std::optional<std::uint32_t> logical_processors() const override;
  std::optional<DisplayMode> primary_display() const override;
  bool has_driver(std::size_t adapter) const override;
  std::optional<std::uint64_t> driver_version(std::size_t) const override { return {}; }
  std::optional<std::uint32_t> mesh_shader_tier(std::size_t) const override { return {}; }
  std::optional<bool> gpu_upload_heaps(std::size_t) const override { return {}; }
  std::optional<std::uint32_t> highest_shader_model(std::size_t, std::uint32_t) const override {
    return {};
  }
  bool can_create_device(std::size_t) const override { return false; }

 private:
  std::filesystem::path proc_root_;
  std::filesystem::path drm_root_;
};

// rename_file_if_free where the file system has no no-replace rename: a second hard link is
// made only where nothing stands, and the old name then goes. Answers false, with the file
// left under its old name, when the new name is taken. Without hard links: as
// rename_file_under_lock.
Result<bool> rename_file_by_link(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

// rename_file_by_link where the file system has no hard links either: the name is checked and
// the file renamed under the placement lock of the new name (files.hpp). Answers false when
// the name is taken or another writer holds that lock.
Result<bool> rename_file_under_lock(const std::filesystem::path& from,
                                    const std::filesystem::path& to);

}  // namespace pm::posix
