#pragma once
// Preparing a freshly installed version in the background, one job at a time, with its own
// progress and end events.
#include <string>

namespace pm {

// Runs the whole job on the calling thread. Ends without any event when the version needs
// no background preparation or another job runs; otherwise ends with "bg-prepare-end".
void run_background_preparation(const std::string& tag);

// Hands the job to the install, which starts it after a version is in place.
void install_background_preparation();

}  // namespace pm
