#include <windows.h>
// The system headers below build on the types of windows.h.
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/command_line.hpp"
#include "platform/windows/win_text.hpp"
#include "platform/windows/windows_platform.hpp"
#include "util/ascii.hpp"

namespace pm::windows {
namespace {

// Variable names compare as the system compares them: each unit through its upper-case
// table, not only ASCII.
bool same_name(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool name_less(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_LESS_THAN;
}

bool starts_with_name(std::wstring_view name, std::wstring_view prefix) {
  return name.size() >= prefix.size() && same_name(name.substr(0, prefix.size()), prefix);
}

// The name of an entry "NAME=value"; entries such as "=C:=C:\..." (the per-drive folders)
// have a name that starts with '='.
std::wstring_view name_of(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

// Overlapped reads on the launcher's end of a named pipe, so that stop() can release a read
// that waits while some process the launcher does not know still holds the other end.
class WinOutputPipe : public OutputPipe {
 public:
  WinOutputPipe(OwnedHandle pipe, OwnedHandle stop_event, OwnedHandle read_event)
      : pipe_(std::move(pipe)), stop_(std::move(stop_event)), done_(std::move(read_event)) {}

  Result<std::size_t> read(char* buffer, std::size_t size) override {
    if (stopped_.load()) return 0;
    OVERLAPPED overlapped{};
    overlapped.hEvent = done_.get();
    ::ResetEvent(done_.get());
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
    DWORD got = 0;
    if (!::ReadFile(pipe_.get(), buffer, wanted, &got, &overlapped)) {
      const DWORD error = ::GetLastError();
      if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
      if (error != ERROR_IO_PENDING) return fail(win_error_text(error));
      HANDLE waited[2] = {done_.get(), stop_.get()};
      const DWORD which = ::WaitForMultipleObjects(2, waited, FALSE, INFINITE);
      if (which != WAIT_OBJECT_0) ::CancelIoEx(pipe_.get(), &overlapped);
      if (!::GetOverlappedResult(pipe_.get(), &overlapped, &got, TRUE)) {
        const DWORD late = ::GetLastError();
        if (late == ERROR_BROKEN_PIPE || late == ERROR_HANDLE_EOF ||
            late == ERROR_OPERATION_ABORTED) {
          return 0;
        }
        return fail(win_error_text(late));
      }
      if (which != WAIT_OBJECT_0 && stopped_.load()) return 0;
    }
    return static_cast<std::size_t>(got);
  }

  void stop() override {
    if (stopped_.exchange(true)) return;
    ::SetEvent(stop_.get());
  }

 private:
  OwnedHandle pipe_, stop_, done_;
  std::atomic<bool> stopped_{false};
};

// A pipe whose reading end is overlapped (anonymous pipes cannot be) and whose writing end is
// inheritable, for the child only.
Status make_output_pipe(std::shared_ptr<OutputPipe>& reader, OwnedHandle& child_end) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"\\\\.\\pipe\\pellmar-output-" +
                            std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(counter.fetch_add(1));
  OwnedHandle server(::CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 64 * 1024,
      64 * 1024, 0, nullptr));
  if (!server) return fail(last_error_text());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  OwnedHandle client(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!client) return fail(last_error_text());
  OwnedHandle stop_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OwnedHandle read_event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!stop_event || !read_event) return fail(last_error_text());
  reader = std::make_shared<WinOutputPipe>(std::move(server), std::move(stop_event),
                                           std::move(read_event));
  child_end = std::move(client);
  return {};
}

class WinChild : public ChildProcess {
 public:
  WinChild(DWORD pid, OwnedHandle process, OwnedHandle job, OutputPipes pipes)
      : pid_(pid), process_(std::move(process)), job_(std::move(job)), pipes_(std::move(pipes)) {}

  std::uint32_t pid() const override { return pid_; }

  Result<int> wait() override {
    if (::WaitForSingleObject(process_.get(), INFINITE) == WAIT_FAILED) {
      return fail(last_error_text());
    }
    return exit_code();
  }

  Result<std::optional<int>> wait_for(std::chrono::milliseconds timeout) override {
    const auto ms = std::clamp<std::int64_t>(timeout.count(), 0, INFINITE - 1);
    const DWORD rc = ::WaitForSingleObject(process_.get(), static_cast<DWORD>(ms));
    if (rc == WAIT_TIMEOUT) return std::optional<int>();
    if (rc == WAIT_FAILED) return fail(last_error_text());
    auto code = exit_code();
    if (!code) return fail(code.error());
    return std::optional<int>(*code);
  }

  Status kill_tree() override {
    // The job holds the child and everything it started (processes started by the tree
    // join the job on their own); ending the job ends them all.
    if (!::TerminateJobObject(job_.get(), 1)) return fail(last_error_text());
    return {};
  }

  OutputPipes take_output_pipes() override { return std::exchange(pipes_, {}); }

 private:
  Result<int> exit_code() {
    DWORD code = 0;
    if (!::GetExitCodeProcess(process_.get(), &code)) return fail(last_error_text());
    return static_cast<int>(code);
  }

  const DWORD pid_;
  OwnedHandle process_;
  OwnedHandle job_;
  OutputPipes pipes_;
};

// The launcher's environment with the process's own changes (variables set and removed), as
// a block of NUL-ended UTF-16 entries sorted by name without regard to case (the order Windows
// keeps it in). Names are compared as Windows does, so that one variable never reaches the
// child twice under two spellings; of the variables set, one spelling of a name is kept, the
// last in the map's order. Inherited values pass as the system holds them.
std::wstring environment_block(const ProcessSpec& spec) {
  std::vector<std::wstring> set;
  for (const auto& [name, value] : spec.env) {
    std::wstring entry = widen(name) + L"=" + widen(value);
    const auto same = std::find_if(set.begin(), set.end(), [&](const std::wstring& known) {
      return same_name(name_of(known), name_of(entry));
    });
    if (same != set.end()) {
      *same = std::move(entry);
    } else {
      set.push_back(std::move(entry));
    }
  }
  std::vector<std::wstring> removed;
  for (const auto& name : spec.env_remove) removed.push_back(widen(name));
  std::vector<std::wstring> prefixes;
  for (const auto& prefix : spec.env_remove_prefixes) prefixes.push_back(widen(prefix));

  std::vector<std::wstring> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* at = block; at != nullptr && *at != L'\0'; at += wcslen(at) + 1) {
    const std::wstring_view entry(at);
    const std::wstring_view name = name_of(entry);
    const auto named = [&](const std::wstring& other) { return same_name(name, name_of(other)); };
    const bool listed = std::any_of(removed.begin(), removed.end(),
                                    [&](const std::wstring& r) { return same_name(name, r); });
    const bool replaced = std::any_of(set.begin(), set.end(), named);
    const bool prefixed = std::any_of(prefixes.begin(), prefixes.end(), [&](const std::wstring& p) {
      return starts_with_name(name, p);
    });
    if (!listed && !replaced && !prefixed) entries.emplace_back(entry);
  }
  if (block != nullptr) ::FreeEnvironmentStringsW(block);
  for (auto& entry : set) entries.push_back(std::move(entry));
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) {
                     return name_less(name_of(a), name_of(b));
                   });
  std::wstring out;
  for (const auto& entry : entries) {
    out += entry;
    out.push_back(L'\0');
  }
  if (entries.empty()) out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

Result<OwnedHandle> open_output_file(const std::filesystem::path& file, bool append) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  OwnedHandle handle(::CreateFileW(file.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                   append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                   nullptr));
  if (!handle) return fail(last_error_text());
  return handle;
}

bool has_separator(const std::filesystem::path& program) {
  const auto& text = program.native();
  return text.find_first_of(L"\\/:") != std::wstring::npos;
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> WinProcessLauncher::start(const ProcessSpec& spec) {
  // A bare name is searched where CreateProcessW searches (the launcher's folder, the system
  // folders, PATH); a path is used as it stands, relative to the launcher's working folder.
  std::filesystem::path program = spec.program;
  const bool search = !has_separator(program);
  if (!search) {
    std::error_code ec;
    program = std::filesystem::absolute(program, ec);
    if (ec) return fail(last_error_text());
  }
  std::vector<std::wstring> args;
  for (std::size_t i = 0; i < spec.args.size(); ++i) {
    const auto path = spec.path_args.find(i);
    args.push_back(path == spec.path_args.end() ? widen(spec.args[i]) : path->second.native());
  }
  std::wstring line = windows_command_line<wchar_t>(program.native(), args);
  std::wstring env = environment_block(spec);

  // A child in a console of its own reads and writes that console, except where its output is
  // sent elsewhere; any other child reads nothing and writes where the launcher writes.
  const bool own_console = spec.new_console;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  OwnedHandle input;
  if (!own_console) {
    input.reset(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              OPEN_EXISTING, 0, nullptr));
    if (!input) return fail(last_error_text());
  }
  OwnedHandle out, err;
  OutputPipes pipes;
  HANDLE std_out = own_console ? nullptr : ::GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE std_err = own_console ? nullptr : ::GetStdHandle(STD_ERROR_HANDLE);
  if (spec.pipe_output) {
    if (auto made = make_output_pipe(pipes.out, out); !made) return fail(made.error());
    if (auto made = make_output_pipe(pipes.err, err); !made) return fail(made.error());
    std_out = out.get();
    std_err = err.get();
  } else {
    if (spec.stdout_file) {
      auto file = open_output_file(*spec.stdout_file, spec.append_output);
      if (!file) return fail(file.error());
      out = std::move(*file);
      std_out = out.get();
    }
    if (spec.stderr_to_stdout ||
        (spec.stderr_file && spec.stdout_file && *spec.stderr_file == *spec.stdout_file)) {
      std_err = std_out;
    } else if (spec.stderr_file) {
      auto file = open_output_file(*spec.stderr_file, spec.append_output);
      if (!file) return fail(file.error());
      err = std::move(*file);
      std_err = err.get();
    }
  }

  // Only these handles reach the child; the launcher's own (sockets, files) stay with it.
  // The launcher's own standard handles may not be inheritable: duplicates are.
  std::vector<OwnedHandle> copies;
  const auto inheritable = [&](HANDLE h) -> HANDLE {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    DWORD flags = 0;
    if (::GetHandleInformation(h, &flags) && (flags & HANDLE_FLAG_INHERIT) != 0) return h;
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
      return nullptr;
    }
    copies.emplace_back(copy);
    return copy;
  };
  std_out = inheritable(std_out);
  std_err = inheritable(std_err);
  std::vector<HANDLE> handles;
  for (HANDLE h : {input.get(), std_out, std_err}) {
    if (h != nullptr && std::find(handles.begin(), handles.end(), h) == handles.end()) {
      handles.push_back(h);
    }
  }
  // With no handle to give (a console child whose output stays in its console), nothing is
  // inherited at all, and the console gives the child its three handles.
  const bool inherits = !handles.empty();

  SIZE_T attr_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<unsigned char> attr_storage(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) {
    return fail(last_error_text());
  }
  struct AttrGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttrGuard() { ::DeleteProcThreadAttributeList(list); }
  } attr_guard{attrs};
  if (inherits &&
      !::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                   handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return fail(last_error_text());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  if (inherits) {
    // A handle left empty here is one the child's new console fills in.
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = std_out;
    startup.StartupInfo.hStdError = std_err;
  }
  startup.lpAttributeList = attrs;

  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
  if (spec.new_console) {
    flags |= CREATE_NEW_CONSOLE;
  } else if (spec.no_window) {
    flags |= CREATE_NO_WINDOW;
  }

  OwnedHandle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) return fail(last_error_text());

  std::wstring working;
  if (spec.working_dir) working = spec.working_dir->native();
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(search ? nullptr : program.c_str(), line.data(), nullptr, nullptr, inherits,
                        flags, env.data(), working.empty() ? nullptr : working.c_str(),
                        &startup.StartupInfo, &info)) {
    return fail(last_error_text());
  }
  OwnedHandle process(info.hProcess);
  OwnedHandle thread(info.hThread);
  // In the job before its first instruction, so nothing it starts can escape the job.
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    const std::string error = last_error_text();
    ::TerminateProcess(process.get(), 1);
    return fail(error);
  }
  ::ResumeThread(thread.get());
  return std::unique_ptr<ChildProcess>(std::make_unique<WinChild>(
      info.dwProcessId, std::move(process), std::move(job), std::move(pipes)));
}

Result<std::vector<ProcessInfo>> ToolhelpProcessList::list() const {
  OwnedHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return fail(last_error_text());
  std::vector<ProcessInfo> processes;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = ::Process32FirstW(snapshot.get(), &entry); ok;
       ok = ::Process32NextW(snapshot.get(), &entry)) {
    processes.push_back({entry.th32ProcessID, narrow(entry.szExeFile)});
  }
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES && processes.empty()) return fail(win_error_text(error));
  return processes;
}

}  // namespace pm::windows
