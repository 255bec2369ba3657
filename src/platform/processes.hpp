#pragma once
// The system's process list, and starting and controlling child processes.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace pm {

struct ProcessInfo {
  std::uint32_t pid = 0;
  std::string image_name;  // the executable's file name, e.g. "pellmar-amd.exe"
};

class ProcessList {
 public:
  virtual ~ProcessList() = default;
  virtual Result<std::vector<ProcessInfo>> list() const = 0;
};

struct ProcessSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Arguments that name files, by their place in `args`: the child receives the path in the
  // system's own form, and the text at that place is only how it is shown. A name that
  // UTF-8 cannot spell would otherwise reach the child as the name of another file.
  std::map<std::size_t, std::filesystem::path> path_args;
  // Variables set (or replaced) on top of the launcher's own environment.
  std::map<std::string, std::string> env;
  // Variables removed from the inherited environment.
  std::vector<std::string> env_remove;
  // Inherited variables whose name, in ASCII upper case, begins with one of these are removed
  // too (the prefixes are given in upper case).
  std::vector<std::string> env_remove_prefixes;
  std::optional<std::filesystem::path> working_dir;
  // Where standard output and standard error go; nothing keeps the launcher's own.
  std::optional<std::filesystem::path> stdout_file;
  std::optional<std::filesystem::path> stderr_file;
  bool stderr_to_stdout = false;
  bool append_output = false;
  // Standard output and standard error each to a pipe that the launcher reads (the files
  // above are then not used); see ChildProcess::take_output_pipes.
  bool pipe_output = false;
  bool no_window = true;  // no console window where the system would open one
  // A console window of its own (wins over no_window), whose input the child reads and where
  // its output goes unless the fields above send it elsewhere.
  bool new_console = false;
};

// The launcher's end of a pipe that carries a child's output.
class OutputPipe {
 public:
  virtual ~OutputPipe() = default;
  // Waits for output and reads up to `size` bytes of it; 0 at the end of the output, when
  // every process holding the pipe has closed it, or once stop() was called. Interrupted
  // reads are retried.
  virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
  // Ends the reading from any thread: a read waiting now, and every later one, answers 0.
  virtual void stop() = 0;
};

struct OutputPipes {
  std::shared_ptr<OutputPipe> out;  // standard output
  std::shared_ptr<OutputPipe> err;  // standard error
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual std::uint32_t pid() const = 0;
  // Waits for the end and answers the exit code (128 + signal when killed by a signal).
  virtual Result<int> wait() = 0;
  // Nothing while it still runs after the timeout.
  virtual Result<std::optional<int>> wait_for(std::chrono::milliseconds timeout) = 0;
  // Ends the process and every process it started.
  virtual Status kill_tree() = 0;
  // The pipes of a start with `pipe_output`, handed over once; empty otherwise.
  virtual OutputPipes take_output_pipes() { return {}; }
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  virtual Result<std::unique_ptr<ChildProcess>> start(const ProcessSpec& spec) = 0;
};

}  // namespace pm
