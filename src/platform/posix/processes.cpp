#include <fcntl.h>
#include <poll.h>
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
#include <tuple>
#include <utility>

#include "platform/posix/parsers.hpp"
#include "platform/posix/posix_platform.hpp"
#include "platform/posix/proc_files.hpp"
#include "util/ascii.hpp"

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

// A descriptor closed with its owner.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~OwnedFd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Both ends close-on-exec, so that no other child started meanwhile inherits them; the
// child gets its end through dup2, which clears the flag on the copy.
Status make_pipe(OwnedFd& read_end, OwnedFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  read_end = OwnedFd(fds[0]);
  write_end = OwnedFd(fds[1]);
  return {};
}

// Reads wait in poll() on the pipe and on a second, private pipe that stop() writes to, so
// that a reader can be released even while a process the launcher does not know (one that
// left the child's process group) still holds the output pipe open.
class PosixOutputPipe : public OutputPipe {
 public:
  PosixOutputPipe(OwnedFd fd, OwnedFd wake_read, OwnedFd wake_write)
      : fd_(std::move(fd)), wake_read_(std::move(wake_read)), wake_write_(std::move(wake_write)) {}

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    for (;;) {
      if (stopped_.load()) return 0;
      pollfd watched[2] = {{fd_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return fail(os_error_text(errno));
      }
      if (watched[1].revents != 0 || stopped_.load()) return 0;
      const ssize_t n = ::read(fd_.get(), buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR && errno != EAGAIN) return fail(os_error_text(errno));
    }
  }

  void stop() override {
    if (stopped_.exchange(true)) return;
    const char byte = 1;
    while (::write(wake_write_.get(), &byte, 1) < 0 && errno == EINTR) {
    }
  }

 private:
  OwnedFd fd_, wake_read_, wake_write_;
  std::atomic<bool> stopped_{false};
};

Result<std::shared_ptr<OutputPipe>> make_output_pipe(OwnedFd read_end) {
  OwnedFd wake_read, wake_write;
  if (auto made = make_pipe(wake_read, wake_write); !made) return fail(made.error());
  return std::shared_ptr<OutputPipe>(std::make_shared<PosixOutputPipe>(
      std::move(read_end), std::move(wake_read), std::move(wake_write)));
}

class PosixChild : public ChildProcess {
 public:
  PosixChild(pid_t pid, OutputPipes pipes) : pid_(pid), pipes_(std::move(pipes)) {}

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

  OutputPipes take_output_pipes() override { return std::exchange(pipes_, {}); }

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
  OutputPipes pipes_;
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
    const auto prefixed = [&](const std::string& prefix) {
      return name.size() >= prefix.size() &&
             std::equal(prefix.begin(), prefix.end(), name.begin(),
                        [](char p, char c) { return p == ascii_upper(c); });
    };
    if (listed(spec.env_remove) || spec.env.contains(std::string(name)) ||
        std::any_of(spec.env_remove_prefixes.begin(), spec.env_remove_prefixes.end(), prefixed)) {
      continue;
    }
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
  // The child's write ends, closed here once the child has its copies (leaving the child
  // and what it starts as their only writers), and the launcher's reading side.
  OwnedFd out_write, err_write;
  OutputPipes pipes;
  if (spec.pipe_output) {
    for (auto [target, write_end, fd] :
         {std::tuple(&pipes.out, &out_write, 1), std::tuple(&pipes.err, &err_write, 2)}) {
      OwnedFd read_end;
      if (auto made = make_pipe(read_end, *write_end); !made) return fail(made.error());
      auto reader = make_output_pipe(std::move(read_end));
      if (!reader) return fail(reader.error());
      *target = std::move(*reader);
      posix_spawn_file_actions_adddup2(&setup.actions, write_end->get(), fd);
    }
  } else {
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
  out_write.reset();
  err_write.reset();
  return std::make_unique<PosixChild>(pid, std::move(pipes));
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
