#pragma once
// What an engine install does once a version is in place: PowerShell 7 for its scripts, then
// the check and repair of its runtime files.
namespace pm {

// Hands the step to the engine install (start-up, the test hosts, the tests' services).
void install_runtime_install_step();

}  // namespace pm
