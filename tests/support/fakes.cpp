/*
 * Answers platform questions from plain fields that a test fills in, and records many of the
 * requests for checking afterwards. Constructing the bundle hooks in the runtime's own providers,
 * replaces the repair check, and then installs a table of pointers to the member fakes. From then
 * on, code that asks the process-wide services reaches those members, so a changed field shows in
 * the next answer. Fakes with a mutex take it inside their calls, but their fields are public and
 * a test that touches them directly while other threads run must lock for itself.
 */
#include "support/fakes.hpp"

#include <algorithm>
#include <fstream>
#include <utility>

#include "commands/state_facts_source.hpp"
#include "runtime/install_step.hpp"
#include "runtime/providers.hpp"

namespace pm::test {

// A variable set to an empty string is still found; only an absent one gives nothing.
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
  // Each byte becomes one UTF-16 unit with a zero high byte, which is right for ASCII only: "Ab"
  // is stored as 41 00 62 00 and then the closing 00 00, six bytes in all.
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

std::vector<std::string> FakeRegistry::subkey_names(RegistryHive hive, std::string_view key) const {
  std::vector<std::string> names;
  // The trailing backslash keeps siblings apart: looking below "K" must not match "K2\A", nor
  // values stored directly in "K". The comparison is case-sensitive.
  const std::string prefix = std::string(key) + "\\";
  for (const auto& [where, value] : values) {
    const auto& [value_hive, value_key, name] = where;
    if (value_hive != hive || !value_key.starts_with(prefix)) continue;
    const std::string rest = value_key.substr(prefix.size());
    // Cuts at the next backslash, or keeps the whole rest when there is none: below "K", both
    // "K\A" and "K\A\B" give "A", which the search then adds once.
    const std::string child = rest.substr(0, rest.find('\\'));
    if (!child.empty() && std::find(names.begin(), names.end(), child) == names.end()) {
      names.push_back(child);
    }
  }
  return names;
}

void FakeProcessList::set(std::vector<ProcessInfo> list) {
  std::lock_guard lock(mutex);
  processes = std::move(list);
  // A leftover script would take precedence over the new list in list(), so it has to go.
  script.clear();
}

Result<std::vector<ProcessInfo>> FakeProcessList::list() const {
  std::lock_guard lock(mutex);
  // Counted before the error check, so failed calls are included.
  ++calls;
  if (error) return fail(*error);
  auto& self = const_cast<FakeProcessList&>(*this);
  if (!self.script.empty()) {
    auto next = self.script.front();
    // The last list is kept: a script of A, B answers A, B, B and so on, and processes is not
    // consulted until set() clears the script.
    if (self.script.size() > 1) self.script.pop_front();
    return next;
  }
  return processes;
}

namespace {
// A process that is over from the start: both waits return the preset code at once, whatever the
// time limit, and killing it succeeds without effect.
class FinishedChild : public ChildProcess {
 public:
  FinishedChild(std::uint32_t pid, int code, OutputPipes pipes = {})
      : pid_(pid), code_(code), pipes_(std::move(pipes)) {}
  std::uint32_t pid() const override { return pid_; }
  Result<int> wait() override { return code_; }
  Result<std::optional<int>> wait_for(std::chrono::milliseconds) override {
    return std::optional<int>(code_);
  }
  Status kill_tree() override { return {}; }
  // Hands the pipes over once; a second call gets empty ones.
  OutputPipes take_output_pipes() override { return std::exchange(pipes_, {}); }

 private:
  std::uint32_t pid_;
  int code_;
  OutputPipes pipes_;
};
}  // namespace

Result<std::size_t> TextPipe::read(char* buffer, std::size_t size) {
  std::lock_guard lock(mutex_);
  // Zero bytes means the end, both after stop() and once the text is used up. A text of 5 bytes
  // read with a 3-byte buffer gives 3, then 2, then 0.
  if (stopped_) return 0;
  const std::size_t n = std::min(size, text_.size() - at_);
  std::copy_n(text_.data() + at_, n, buffer);
  at_ += n;
  return n;
}

Result<std::unique_ptr<ChildProcess>> FakeProcessLauncher::start(const ProcessSpec& spec) {
  std::lock_guard lock(mutex);
  // A refused start is not recorded and uses up no plan.
  if (start_error) return fail(*start_error);
  started.push_back(spec);
  Planned plan;
  if (!plans.empty()) {
    plan = plans.front();
    plans.pop_front();
  }
  OutputPipes pipes;
  // Pipes take precedence over the output file. Without pipes, the planned error text goes
  // nowhere, and the file is touched only when there is output text to append.
  if (spec.pipe_output) {
    pipes.out = std::make_shared<TextPipe>(plan.stdout_text);
    pipes.err = std::make_shared<TextPipe>(plan.stderr_text);
  } else if (spec.stdout_file && !plan.stdout_text.empty()) {
    std::ofstream out(*spec.stdout_file, std::ios::binary | std::ios::app);
    out << plan.stdout_text;
  }
  // The spec was already recorded above, so the first process gets pid 10001, the second 10002,
  // unique until a test shortens the list.
  return std::unique_ptr<ChildProcess>(new FinishedChild(
      static_cast<std::uint32_t>(10000 + started.size()), plan.exit_code, std::move(pipes)));
}

Result<std::uint64_t> FakeSystemInfo::free_disk_bytes(const std::filesystem::path&) const {
  if (disk_error) return fail(*disk_error);
  return free_bytes;
}

// Only the message is recorded, not the title, in the same list that message() uses, so the order
// across both kinds is kept.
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

// The prefix records which of the three calls was made, and a preset error returns before anything
// is recorded.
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
  // The interface makes sleeping const, yet here it has to move the time; the call returns without
  // blocking.
  const_cast<FakeClock*>(this)->advance(duration);
}

void FakeClock::advance(std::chrono::milliseconds duration) {
  steady_ms += duration.count();
  // Whole seconds only: 2500 ms adds 2500 to steady_ms and 2 to unix_seconds.
  unix_seconds += duration.count() / 1000;
}

ListenerOwner FakeListenerOwners::loopback_listener(std::uint16_t port,
                                                    const std::filesystem::path& program) const {
  std::lock_guard lock(mutex);
  asked.emplace_back(port, program);
  return answer;
}

FakeServices::FakeServices() {
  // The snapshot's facts from the runtime's own code, as the program has them.
  install_state_facts();
  install_runtime_install_step();
  // The tests' PC has every runtime file of a version in place: the roads that check them
  // before a start or after an install go on. The runtime's own tests ask the real check.
  set_runtime_repair_test(
      [](std::string_view, const std::filesystem::path&, std::string_view) { return false; });
  install();
}

// The table holds addresses of this object's members, so the object must stay where it is while
// installed. The first ten pointers are matched by position and must follow the field order of
// Services.
Services FakeServices::services() {
  Services s{&env,  &registry, &processes, &launcher, &system,
             &gpus, &dialogs,  &opener,    &clock,    &listeners};
  s.elevation = &elevation;
  s.signatures = &signatures;
  s.cpu = &cpu;
  s.pc = &pc;
  s.account = &account;
  return s;
}

CpuRegisters FakeCpuId::cpuid(std::uint32_t leaf, std::uint32_t subleaf) const {
  // Leaf and subleaf must both match; a value set for subleaf 0 does not answer for subleaf 1.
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
  // A refusal differs from a lower answer: with a device at 0x66, asking 0x68 gives 0x66, but
  // nothing at all if runtime_knows_up_to is 0x67.
  if (requested > runtime_knows_up_to) return std::nullopt;
  // Direct3D answers the lower of what was asked and what the device reaches.
  return std::min(*shader_models[i], requested);
}

void FakeServices::install() {
  // Ends the earlier scope before the next begins, so calling this again replaces the installation
  // instead of nesting a second one.
  scope_.reset();
  scope_.emplace(services());
}

}  // namespace pm::test
