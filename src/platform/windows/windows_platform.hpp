#pragma once
// The platform interfaces as Windows answers them, each on the Win32 call that holds the fact.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/services.hpp"

struct _SHELLEXECUTEINFOW;

namespace pm::windows {

// Variables from the process environment (UTF-16, handed on as UTF-8 text, where an unpaired
// surrogate becomes U+FFFD). The data folder and the profile are the paths the variables name,
// unchanged; Documents is the profile's "Documents"; the others from SHGetKnownFolderPath.
class WinEnvironment : public Environment {
 public:
  std::optional<std::string> var(std::string_view name) const override;
  std::optional<std::filesystem::path> known_folder(KnownFolder folder) const override;
};

// RegGetValueW on the 64-bit view, values as stored (expandable strings left unexpanded);
// subkeys by RegEnumKeyExW.
class WinRegistry : public Registry {
 public:
  std::optional<RegistryValue> read(RegistryHive hive, std::string_view key,
                                    std::string_view value_name) const override;
  std::vector<std::string> subkey_names(RegistryHive hive, std::string_view key) const override;
};

// A Toolhelp32 snapshot of the processes.
class ToolhelpProcessList : public ProcessList {
 public:
  Result<std::vector<ProcessInfo>> list() const override;
};

// CreateProcessW with the command line quoted by the C runtime's rules, a UTF-16 environment
// block, standard input on NUL (a child with a console of its own has that console's input
// and output, where they are not sent elsewhere) and only the handles named here inherited. Each
// child is put in a job object of its own before it runs, so that ending the job ends everything
// the child started, also what was started after the child itself has ended.
class WinProcessLauncher : public ProcessLauncher {
 public:
  Result<std::unique_ptr<ChildProcess>> start(const ProcessSpec& spec) override;
};

class WinSystemInfo : public SystemInfo {
 public:
  Result<MemoryStatus> memory() const override;
  Result<std::uint64_t> free_disk_bytes(const std::filesystem::path& path) const override;
};

// The adapters of a DXGI factory, in its order.
class DxgiAdapters : public GpuAdapterSource {
 public:
  std::vector<GpuAdapterInfo> adapters() const override;
  bool can_list() const override;
  std::vector<std::uint32_t> output_colour_spaces() const override;
};

// ShellExecuteW with the "open" verb; reveal opens Explorer with the file selected.
class ShellOpener : public Opener {
 public:
  Status open_url(const std::string& url) override;
  Status open_path(const std::filesystem::path& path) override;
  Status reveal(const std::filesystem::path& file) override;
};

// ShellExecuteExW with the "runas" verb: the system asks the person, then the program runs
// hidden in its own folder, in a console of its own (an installer started from a window
// program has none to share). The call is given for tests, which stand in for the shell.
class ShellElevation : public Elevation {
 public:
  using Execute = int (*)(_SHELLEXECUTEINFOW* info);
  ShellElevation();
  explicit ShellElevation(Execute execute) : execute_(execute) {}
  Result<int> run_elevated(const std::filesystem::path& program,
                           const std::string& arguments) override;

 private:
  Execute execute_;
};

class SystemClock : public StdClock {
 public:
  std::int64_t utc_offset_at(std::int64_t unix_seconds) const override;
};

// The owner of a loopback listener from the TCP table, matched by its image path.
class TcpTableListenerOwners : public ListenerOwners {
 public:
  ListenerOwner loopback_listener(std::uint16_t port,
                                  const std::filesystem::path& program) const override;
};

class NativeCpuId : public CpuIdSource {
 public:
  CpuRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf) const override;
  std::optional<std::uint64_t> xgetbv(std::uint32_t index) const override;
};

// The processor from the registry and the processor topology, the display from its current
// mode, and the adapters' driver and Direct3D 12 facts from DXGI and a device on each.
class WinPcFacts : public PcFactsSource {
 public:
  std::optional<std::string> cpu_name() const override;
  std::optional<std::uint32_t> physical_cores() const override;
  std::optional<std::uint32_t> logical_processors() const override;
  std::optional<DisplayMode> primary_display() const override;
  bool has_driver(std::size_t adapter) const override;
  std::optional<std::uint64_t> driver_version(std::size_t adapter) const override;
  std::optional<std::uint32_t> mesh_shader_tier(std::size_t adapter) const override;
  std::optional<bool> gpu_upload_heaps(std::size_t adapter) const override;
  std::optional<std::uint32_t> highest_shader_model(std::size_t adapter,
                                                    std::uint32_t requested) const override;
  bool can_create_device(std::size_t adapter) const override;
};

// Message boxes and the system's file and folder pickers, for a host without a page of its
// own to show them in.
class WinDialogs : public Dialogs {
 public:
  // `owner`: the window the dialogs belong to, kept behind them and without input while one
  // is open; none: they stand on their own.
  explicit WinDialogs(void* owner = nullptr) : owner_(owner) {}  // an HWND
  bool ask(const std::string& title, const std::string& message) override;
  void message(const std::string& title, const std::string& message, MessageKind kind) override;
  std::optional<std::filesystem::path> pick_file(const std::string& title,
                                                 const std::vector<FileFilter>& filters) override;
  std::optional<std::filesystem::path> pick_folder(const std::string& title) override;

 private:
  void* owner_;
};

// Windows PowerShell's own program in the system folder.
std::filesystem::path windows_powershell_path();

}  // namespace pm::windows
