/*
 * Builds the table of platform services for Linux. The implementations are function-local statics,
 * created on the first call and kept until the program exits, so each returned table points to the
 * same shared objects.
 */
#include "platform/posix/posix_platform.hpp"
#include "platform/services.hpp"

namespace pm {

Services native_services() {
  static posix::PosixEnvironment env;
  static posix::NoRegistry registry;
  static posix::ProcProcessList processes;
  static posix::PosixProcessLauncher launcher;
  static posix::ProcMemoryInfo system;
  static posix::SysfsGpuAdapters gpus;
  // The opener keeps a reference to the launcher, which must be constructed before it and is
  // therefore destroyed after it.
  static posix::XdgOpener opener(launcher);
  static posix::SystemClock clock;
  static posix::UnknownListenerOwners listeners;
  static posix::NoElevation elevation;
  static posix::NoSignatureCheck signatures;
  static posix::NativeCpuId cpu;
  static posix::LinuxPcFacts pc;
  Services s;
  s.env = &env;
  s.registry = &registry;
  s.processes = &processes;
  s.launcher = &launcher;
  s.system = &system;
  s.gpus = &gpus;
  s.opener = &opener;
  s.clock = &clock;
  s.listeners = &listeners;
  s.elevation = &elevation;
  s.signatures = &signatures;
  s.cpu = &cpu;
  s.pc = &pc;
  s.account = &native_account();
  return s;
}

}  // namespace pm
