#pragma once
// Hands the preparation (which sits below the launch) the start road's own readiness step and
// settings fingerprint, so that a preparation prepares exactly what a start would use.
namespace pm {

void install_launch_facts();

}  // namespace pm
