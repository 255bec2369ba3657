#pragma once
// Every outside fact the product uses, reached through one process-wide services object.
// The shipped program installs the real one at start-up; tests install their own fakes
// with ScopedServices.
#include "platform/account.hpp"
#include "platform/clock.hpp"
#include "platform/cpu.hpp"
#include "platform/dialogs.hpp"
#include "platform/elevation.hpp"
#include "platform/environment.hpp"
#include "platform/gpu.hpp"
#include "platform/listeners.hpp"
#include "platform/opener.hpp"
#include "platform/pc_facts.hpp"
#include "platform/processes.hpp"
#include "platform/registry.hpp"
#include "platform/system_info.hpp"

namespace pm {

struct NetOverrides;  // net/overrides.hpp

struct Services {
  Environment* env = nullptr;
  Registry* registry = nullptr;
  ProcessList* processes = nullptr;
  ProcessLauncher* launcher = nullptr;
  SystemInfo* system = nullptr;
  GpuAdapterSource* gpus = nullptr;
  Dialogs* dialogs = nullptr;
  Opener* opener = nullptr;
  Clock* clock = nullptr;
  ListenerOwners* listeners = nullptr;
  Elevation* elevation = nullptr;
  SignatureCheck* signatures = nullptr;
  // Tests only: where HTTPS connections go and which authority they trust.
  const NetOverrides* net = nullptr;
  CpuIdSource* cpu = nullptr;
  PcFactsSource* pc = nullptr;
  AccountSource* account = nullptr;
};

// The services in force. Before anything is installed these are the real ones of this
// system (native_services()).
Services& services();

// The real services of the system the program was built for; each platform library
// (platform/posix, platform/windows) defines it. Dialogs are left to the shell, which fills
// them in.
Services native_services();

// Installs a services object for the lifetime of the guard (tests).
class ScopedServices {
 public:
  explicit ScopedServices(Services replacement);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services previous_;
};

}  // namespace pm
