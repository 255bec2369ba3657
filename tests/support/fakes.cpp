#include "support/fakes.hpp"

#include <algorithm>
#include <fstream>

namespace pm::test {

std::optional<std::string> FakeEnvironment::var(std::string_view name) const {
  auto it = vars.find(name);
  if (it == vars.end()) return std::nullopt;
  return it->second;
}

std::optional<std::filesystem::path> FakeEnvironment::known_folder(KnownFolder folder) const {
  auto it = folders.find(folder);
  if (it == folders.end()) return std::nullopt;
  return it->second;
}

void FakeRegistry::set_string(RegistryHive hive, std::string key, std::string name,
                              std::string utf8) {
  // Stored as the system stores strings: UTF-16LE with a closing NUL. ASCII is enough here.
  std::string bytes;
  for (unsigned char c : utf8) {
    bytes.push_back(static_cast<char>(c));
    bytes.push_back('\0');
  }
  bytes.append(2, '\0');
  values[{hive, std::move(key), std::move(name)}] = RegistryValue{1, std::move(bytes)};
}

std::optional<RegistryValue> FakeRegistry::read(RegistryHive hive, std::string_view key,
                                                std::string_view value_name) const {
  auto it = values.find({hive, std::string(key), std::string(value_name)});
  if (it == values.end()) return std::nullopt;
  return it->second;
}

void FakeProcessList::set(std::vector<ProcessInfo> list) {
  std::lock_guard lock(mutex);
  processes = std::move(list);
  script.clear();
}

Result<std::vector<ProcessInfo>> FakeProcessList::list() const {
  std::lock_guard lock(mutex);
  ++calls;
  if (error) return fail(*error);
  auto& self = const_cast<FakeProcessList&>(*this);
  if (!self.script.empty()) {
    auto next = self.script.front();
    if (self.script.size() > 1) self.script.pop_front();
    return next;
  }
  return processes;
}

namespace {
class FinishedChild : public ChildProcess {
 public:
  FinishedChild(std::uint32_t pid, int code) : pid_(pid), code_(code) {}
  std::uint32_t pid() const override { return pid_; }
  Result<int> wait() override { return code_; }
  Result<std::optional<int>> wait_for(std::chrono::milliseconds) override {
    return std::optional<int>(code_);
  }
  Status kill_tree() override { return {}; }

 private:
  std::uint32_t pid_;
  int code_;
};
}  // namespace

Result<std::unique_ptr<ChildProcess>> FakeProcessLauncher::start(const ProcessSpec& spec) {
  std::lock_guard lock(mutex);
  if (start_error) return fail(*start_error);
  started.push_back(spec);
  Planned plan;
  if (!plans.empty()) {
    plan = plans.front();
    plans.pop_front();
  }
  if (spec.stdout_file && !plan.stdout_text.empty()) {
    std::ofstream out(*spec.stdout_file, std::ios::binary | std::ios::app);
    out << plan.stdout_text;
  }
  return std::unique_ptr<ChildProcess>(
      new FinishedChild(static_cast<std::uint32_t>(10000 + started.size()), plan.exit_code));
}

Result<std::uint64_t> FakeSystemInfo::free_disk_bytes(const std::filesystem::path&) const {
  if (disk_error) return fail(*disk_error);
  return free_bytes;
}

bool FakeDialogs::ask(const std::string&, const std::string& message) {
  std::lock_guard lock(mutex);
  asked.push_back(message);
  return answer;
}

void FakeDialogs::message(const std::string&, const std::string& message, MessageKind) {
  std::lock_guard lock(mutex);
  asked.push_back(message);
}

std::optional<std::filesystem::path> FakeDialogs::pick_file(const std::string&,
                                                            const std::vector<FileFilter>&) {
  std::lock_guard lock(mutex);
  return picked;
}

std::optional<std::filesystem::path> FakeDialogs::pick_folder(const std::string&) {
  std::lock_guard lock(mutex);
  return picked;
}

Status FakeOpener::open_url(const std::string& url) {
  std::lock_guard lock(mutex);
  if (error) return fail(*error);
  opened.push_back("url:" + url);
  return {};
}

Status FakeOpener::open_path(const std::filesystem::path& path) {
  std::lock_guard lock(mutex);
  if (error) return fail(*error);
  opened.push_back("path:" + path.string());
  return {};
}

Status FakeOpener::reveal(const std::filesystem::path& file) {
  std::lock_guard lock(mutex);
  if (error) return fail(*error);
  opened.push_back("reveal:" + file.string());
  return {};
}

std::chrono::steady_clock::time_point FakeClock::steady_now() const {
  return std::chrono::steady_clock::time_point(std::chrono::milliseconds(steady_ms.load()));
}

void FakeClock::sleep_for(std::chrono::milliseconds duration) const {
  const_cast<FakeClock*>(this)->advance(duration);
}

void FakeClock::advance(std::chrono::milliseconds duration) {
  steady_ms += duration.count();
  unix_seconds += duration.count() / 1000;
}

FakeServices::FakeServices() { install(); }

Services FakeServices::services() {
  Services s{&env, &registry, &processes, &launcher, &system, &gpus, &dialogs, &opener, &clock};
  s.cpu = &cpu;
  s.pc = &pc;
  return s;
}

CpuRegisters FakeCpuId::cpuid(std::uint32_t leaf, std::uint32_t subleaf) const {
  const auto it = leaves.find({leaf, subleaf});
  return it == leaves.end() ? CpuRegisters{} : it->second;
}

std::optional<std::uint64_t> FakeCpuId::xgetbv(std::uint32_t index) const {
  if (index != 0) return std::nullopt;
  return xcr0;
}

std::optional<std::uint32_t> FakePcFacts::highest_shader_model(std::size_t i,
                                                               std::uint32_t requested) const {
  if (i >= shader_models.size() || !shader_models[i]) return std::nullopt;
  if (requested > runtime_knows_up_to) return std::nullopt;
  // Direct3D answers the lower of what was asked and what the device reaches.
  return std::min(*shader_models[i], requested);
}

void FakeServices::install() {
  scope_.reset();
  scope_.emplace(services());
}

}  // namespace pm::test
