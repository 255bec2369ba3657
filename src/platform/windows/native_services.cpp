/*
 * Gathers the Windows services into one set of pointers. The objects are local statics, built on
 * the first call and shared by later ones, so copies of the returned set reach the same objects.
 */
#include "platform/powershell_signature.hpp"
#include "platform/services.hpp"
#include "platform/windows/windows_platform.hpp"

namespace pm {

Services native_services() {
  static windows::WinEnvironment env;
  static windows::WinRegistry registry;
  static windows::ToolhelpProcessList processes;
  static windows::WinProcessLauncher launcher;
  static windows::WinSystemInfo system;
  static windows::DxgiAdapters gpus;
  static windows::ShellOpener opener;
  static windows::SystemClock clock;
  static windows::TcpTableListenerOwners listeners;
  static windows::ShellElevation elevation;
  // Must follow launcher, which it is built from. Statics are destroyed in reverse order, so this
  // one goes first.
  static PowerShellSignatureCheck signatures(launcher, windows::windows_powershell_path());
  static windows::NativeCpuId cpu;
  static windows::WinPcFacts pc;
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
