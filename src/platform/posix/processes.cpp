#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/posix/parsers.hpp"
#include "platform/posix/posix_platform.hpp"
#include "platform/posix/proc_files.hpp"

extern char** environ;

namespace pm::posix {
namespace {

int exit_code_of(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// Every process below `root` in the parent links, found before anything is killed: once a
// parent dies its children move to another parent and can no longer be traced.
std::set<pid_t> descendants_of(pid_t root) {
  std::multimap<std::uint32_t, std::uint32_t> children;
  for (const auto& [pid, parent] : parent_links("/proc")) children.emplace(parent, pid);
  std::set<pid_t> found;
  std::vector<std::uint32_t> todo{static_cast<std::uint32_t>(root)};
  while (!todo.empty()) {
    const auto pid = todo.back();
    todo.pop_back();
    const auto [begin, end] = children.equal_range(pid);
    for (auto it = begin; it != end; ++it) {
      if (found.insert(static_cast<pid_t>(it->second)).second) todo.push_back(it->second);
    }
  }
  return found;
}

class PosixChild : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}

  // A child nobody waited for is reaped in the background so that it leaves no zombie.
  ~PosixChild() override {
    std::lock_guard lock(mutex_);
    if (outcome_ || try_reap_locked()) return;
    try {
      std::thread([pid = pid_] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
      // No thread to spare: the zombie stays until the launcher ends.
    }
  }

  std::uint32_t pid() const override { return static_cast<std::uint32_t>(pid_); }

  Result<int> wait() override {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (outcome_ || try_reap_locked()) return *outcome_;
      }
      // Waits for the end without reaping, so that the pid stays ours (and safe to signal)
      // until the reap below, which happens under the lock that kill_tree takes.
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
          errno != EINTR) {
        std::lock_guard lock(mutex_);
        if (!outcome_) outcome_ = fail(os_error_text(errno));
        return *outcome_;
      }
    }
  }

  Result<std::optional<int>> wait_for(std::chrono::milliseconds timeout) override {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (outcome_ || try_reap_locked()) {
          if (!*outcome_) return fail(outcome_->error());
          return std::optional<int>(**outcome_);
        }
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return std::optional<int>();
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
  }

  Status kill_tree() override {
    std::lock_guard lock(mutex_);
    std::set<pid_t> others;
    if (!outcome_) {
      others = descendants_of(pid_);
      if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return fail(os_error_text(errno));
    }
    // The group catches what was started after the walk above, and what is left of the
    // tree after the child itself has ended; the walk catches what left the group.
    ::kill(-pid_, SIGKILL);
    for (const pid_t other : others) ::kill(other, SIGKILL);
    return {};
  }

 private:
  // Reaps the child if it has ended; true when the outcome is known.
  bool try_reap_locked() {
    int status = 0;
    const pid_t rc = ::waitpid(pid_, &status, WNOHANG);
    if (rc == pid_) {
      outcome_ = exit_code_of(status);
    } else if (rc < 0 && errno != EINTR) {
      outcome_ = fail(os_error_text(errno));
    }
    return outcome_.has_value();
  }

  const pid_t pid_;
  std::mutex mutex_;
  std::optional<Result<int>> outcome_;
};

// Descriptors opened for the child; closed in the launcher once the child holds them.
class Descriptors {
 public:
  ~Descriptors() {
    for (int fd : fds_) ::close(fd);
  }
  Result<int> open_output(const std::filesystem::path& file, bool append) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(file.c_str(), flags, 0644);
    if (fd < 0) return fail(os_error_text(errno));
    fds_.push_back(fd);
    return fd;
  }

 private:
  std::vector<int> fds_;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

std::vector<std::string> child_environment(const ProcessSpec& spec) {
  std::vector<std::string> env;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto name = text.substr(0, text.find('='));
    const auto listed = [&](const auto& names) {
      return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (listed(spec.env_remove) || spec.env.contains(std::string(name))) continue;
    env.emplace_back(text);
  }
  for (const auto& [name, value] : spec.env) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> PosixProcessLauncher::start(const ProcessSpec& spec) {
  std::string program = spec.program.string();
  const bool search_path = program.find('/') == std::string::npos;
  if (!search_path) {
    // Relative to the launcher's working folder, not the child's.
    std::error_code ec;
    program = std::filesystem::absolute(spec.program, ec).string();
    if (ec) return fail(os_error_text(ec.value()));
  }

  std::vector<std::string> argv_texts{program};
  for (std::size_t i = 0; i < spec.args.size(); ++i) {
    const auto path = spec.path_args.find(i);
    argv_texts.push_back(path == spec.path_args.end() ? spec.args[i] : path->second.native());
  }
  auto env_texts = child_environment(spec);
  auto argv = pointers(argv_texts);
  auto envp = pointers(env_texts);

  SpawnSetup setup;
  Descriptors fds;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (spec.stdout_file) {
    auto fd = fds.open_output(*spec.stdout_file, spec.append_output);
    if (!fd) return fail(fd.error());
    posix_spawn_file_actions_adddup2(&setup.actions, *fd, 1);
  }
  if (spec.stderr_to_stdout) {
    posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
  } else if (spec.stderr_file) {
    if (spec.stdout_file && *spec.stderr_file == *spec.stdout_file) {
      posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
    } else {
      auto fd = fds.open_output(*spec.stderr_file, spec.append_output);
      if (!fd) return fail(fd.error());
      posix_spawn_file_actions_adddup2(&setup.actions, *fd, 2);
    }
  }
  if (spec.working_dir) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, spec.working_dir->c_str());
  }
  // Sockets and files of the launcher that lack close-on-exec stay with the launcher.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

  // Its own process group, and a clean signal state: the launcher's threads may block or
  // ignore signals (SIGPIPE) that the child must see as usual.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);

  pid_t pid = 0;
  const int rc = search_path ? ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr,
                                              argv.data(), envp.data())
                             : ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr,
                                             argv.data(), envp.data());
  if (rc != 0) return fail(os_error_text(rc));
  return std::make_unique<PosixChild>(pid);
}

ProcProcessList::ProcProcessList(std::filesystem::path proc_root) : root_(std::move(proc_root)) {}

Result<std::vector<ProcessInfo>> ProcProcessList::list() const {
  const auto folders = process_folders(root_);
  if (!folders) return fail(os_error_text(errno));
  std::vector<ProcessInfo> processes;
  processes.reserve(folders->size());
  for (const auto& [pid, folder] : *folders) {
    // A process that ended since the folder was listed has no readable comm any more.
    const auto comm = read_whole_file(folder / "comm");
    if (!comm) continue;
    const auto cmdline = read_whole_file(folder / "cmdline").value_or("");
    const auto exe = read_link(folder / "exe").value_or("");
    processes.push_back({pid, process_image_name(cmdline, exe, *comm)});
  }
  return processes;
}

}  // namespace pm::posix
