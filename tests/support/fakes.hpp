#pragma once
// Fakes of every platform interface. A test sets what the fake answers, installs the fakes
// with FakeServices (which also points the real clock-free code at them) and checks what the
// code under test asked for.
#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/services.hpp"
#include "support/runtime_fakes.hpp"

namespace pm::test {

class FakeEnvironment : public Environment {
 public:
  std::map<std::string, std::string, std::less<>> vars;
  std::map<KnownFolder, std::filesystem::path> folders;

  std::optional<std::string> var(std::string_view name) const override;
  std::optional<std::filesystem::path> known_folder(KnownFolder folder) const override;
};

class FakeRegistry : public Registry {
 public:
  // (hive, key, value name) -> value
  std::map<std::tuple<RegistryHive, std::string, std::string>, RegistryValue> values;
  void set_string(RegistryHive hive, std::string key, std::string name, std::string utf8);

  std::optional<RegistryValue> read(RegistryHive hive, std::string_view key,
                                    std::string_view value_name) const override;
  // The subkeys that the stored values imply (a value of "K\\A\\B" makes "A" a subkey of
  // "K"), each once, in their order as text.
  std::vector<std::string> subkey_names(RegistryHive hive, std::string_view key) const override;
};

class FakeProcessList : public ProcessList {
 public:
  mutable std::mutex mutex;
  std::vector<ProcessInfo> processes;
  // When non-empty, each call answers the next list (the last one repeats).
  std::deque<std::vector<ProcessInfo>> script;
  std::optional<std::string> error;
  mutable std::atomic<int> calls{0};

  void set(std::vector<ProcessInfo> list);
  Result<std::vector<ProcessInfo>> list() const override;
};

// Records every start and answers with processes that end with a preset exit code.
class FakeProcessLauncher : public ProcessLauncher {
 public:
  struct Planned {
    int exit_code = 0;
    // Written to the started process's stdout_file, if any, or served by its output pipe.
    std::string stdout_text;
    std::string stderr_text;  // served by its error pipe
  };
  std::mutex mutex;
  std::vector<ProcessSpec> started;
  std::deque<Planned> plans;  // used in order; afterwards exit code 0
  std::optional<std::string> start_error;

  Result<std::unique_ptr<ChildProcess>> start(const ProcessSpec& spec) override;
};

class FakeSystemInfo : public SystemInfo {
 public:
  MemoryStatus status{16ull << 30, 8ull << 30, 32ull << 30, 8ull << 30};
  std::uint64_t free_bytes = 100ull << 30;
  std::optional<std::string> disk_error;
  std::optional<std::string> memory_error;

  Result<MemoryStatus> memory() const override {
    if (memory_error) return fail(*memory_error);
    return status;
  }
  Result<std::uint64_t> free_disk_bytes(const std::filesystem::path&) const override;
};

class FakeGpuAdapters : public GpuAdapterSource {
 public:
  std::vector<GpuAdapterInfo> list;
  bool listable = true;
  std::vector<std::uint32_t> colour_spaces;  // one per described display output
  std::vector<GpuAdapterInfo> adapters() const override { return list; }
  bool can_list() const override { return listable; }
  std::vector<std::uint32_t> output_colour_spaces() const override { return colour_spaces; }
};

class FakeDialogs : public Dialogs {
 public:
  std::mutex mutex;
  bool answer = true;
  std::optional<std::filesystem::path> picked;
  std::vector<std::string> asked;  // messages of every question and message box

  bool ask(const std::string& title, const std::string& message) override;
  void message(const std::string& title, const std::string& message, MessageKind kind) override;
  std::optional<std::filesystem::path> pick_file(const std::string& title,
                                                 const std::vector<FileFilter>&) override;
  std::optional<std::filesystem::path> pick_folder(const std::string& title) override;
};

class FakeOpener : public Opener {
 public:
  std::mutex mutex;
  std::vector<std::string> opened;  // "url:...", "path:...", "reveal:..."
  std::optional<std::string> error;

  Status open_url(const std::string& url) override;
  Status open_path(const std::filesystem::path& path) override;
  Status reveal(const std::filesystem::path& file) override;
};

// An output pipe that serves a fixed text, then its end.
class TextPipe : public OutputPipe {
 public:
  explicit TextPipe(std::string text) : text_(std::move(text)) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override;
  void stop() override { stopped_ = true; }

 private:
  std::mutex mutex_;
  std::string text_;
  std::size_t at_ = 0;
  std::atomic<bool> stopped_{false};
};

// Time that moves only when told; sleep_for moves it at once.
class FakeClock : public Clock {
 public:
  std::atomic<std::int64_t> unix_seconds{1'800'000'000};
  std::atomic<std::int64_t> steady_ms{0};
  std::atomic<std::int64_t> utc_offset{0};

  std::int64_t unix_now() const override { return unix_seconds.load(); }
  std::int64_t utc_offset_at(std::int64_t) const override { return utc_offset.load(); }
  std::chrono::steady_clock::time_point steady_now() const override;
  void sleep_for(std::chrono::milliseconds duration) const override;
  void advance(std::chrono::milliseconds duration);
};

// Answers what the test set and records what was asked: (port, program) of each question.
class FakeListenerOwners : public ListenerOwners {
 public:
  mutable std::mutex mutex;
  ListenerOwner answer = ListenerOwner::Unknown;
  mutable std::vector<std::pair<std::uint16_t, std::filesystem::path>> asked;

  ListenerOwner loopback_listener(std::uint16_t port,
                                  const std::filesystem::path& program) const override;
};

// A processor described register by register; leaves not set read as zero.
class FakeCpuId : public CpuIdSource {
 public:
  std::map<std::pair<std::uint32_t, std::uint32_t>, CpuRegisters> leaves;
  std::optional<std::uint64_t> xcr0;

  CpuRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf) const override;
  std::optional<std::uint64_t> xgetbv(std::uint32_t index) const override;
};

// Machine facts set per test; the per-adapter answers are indexed like the adapter list.
class FakePcFacts : public PcFactsSource {
 public:
  std::optional<std::string> cpu;
  std::optional<std::uint32_t> cores;
  std::optional<std::uint32_t> threads;
  std::optional<DisplayMode> display;
  std::vector<bool> drivers;
  std::vector<std::optional<std::uint64_t>> driver_versions;
  std::vector<std::optional<std::uint32_t>> mesh_tiers;
  std::vector<std::optional<bool>> upload_heaps;
  std::vector<std::optional<std::uint32_t>> shader_models;  // answer to any request
  // Requests above this are refused, as a runtime that does not know the model refuses.
  std::uint32_t runtime_knows_up_to = 0xFF;
  std::vector<bool> devices;

  std::optional<std::string> cpu_name() const override { return cpu; }
  std::optional<std::uint32_t> physical_cores() const override { return cores; }
  std::optional<std::uint32_t> logical_processors() const override { return threads; }
  std::optional<DisplayMode> primary_display() const override { return display; }
  bool has_driver(std::size_t i) const override { return i < drivers.size() && drivers[i]; }
  std::optional<std::uint64_t> driver_version(std::size_t i) const override {
    return i < driver_versions.size() ? driver_versions[i] : std::nullopt;
  }
  std::optional<std::uint32_t> mesh_shader_tier(std::size_t i) const override {
    return i < mesh_tiers.size() ? mesh_tiers[i] : std::nullopt;
  }
  std::optional<bool> gpu_upload_heaps(std::size_t i) const override {
    return i < upload_heaps.size() ? upload_heaps[i] : std::nullopt;
  }
  std::optional<std::uint32_t> highest_shader_model(std::size_t i,
                                                    std::uint32_t requested) const override;
  bool can_create_device(std::size_t i) const override { return i < devices.size() && devices[i]; }
};

class FakeAccount : public AccountSource {
 public:
  AccountFacts facts;
  AccountFacts account() const override { return facts; }
};

// Every fake, installed as the process-wide services while the object lives.
struct FakeServices {
  FakeEnvironment env;
  FakeRegistry registry;
  FakeProcessList processes;
  FakeProcessLauncher launcher;
  FakeSystemInfo system;
  FakeGpuAdapters gpus;
  FakeDialogs dialogs;
  FakeOpener opener;
  FakeClock clock;
  FakeListenerOwners listeners;
  FakeElevation elevation;
  FakeSignatureCheck signatures;
  FakeCpuId cpu;
  FakePcFacts pc;
  FakeAccount account;

  FakeServices();
  Services services();

 private:
  std::optional<ScopedServices> scope_;

 public:
  // Installs the fakes; called by the constructor.
  void install();
};

}  // namespace pm::test
