#pragma once
// The four process-wide flags that keep the long operations apart. There is no lock between
// them: each operation tests the flags it cares about and sets or clears its own.
#include <atomic>

namespace pm {

struct OperationFlags {
  // A background preparation job is active (taken by exchange, see take_background_prepare).
  std::atomic<bool> background_prepare_running{false};
  // A preparation process runs, in the foreground or the background.
  std::atomic<bool> prepare_running{false};
  // The running preparation is asked to stop; reset by each preparation runner at its start.
  std::atomic<bool> cancel_requested{false};
  // A cache purge or deletion is in progress.
  std::atomic<bool> caches_deleting{false};
};

OperationFlags& operation_flags();

// Takes `background_prepare_running`; false when another job holds it already.
bool take_background_prepare();
void release_background_prepare();

// Asks a background preparation to stop and waits up to 60 × 250 ms for it to give its flag
// back. Never fails; a job that keeps running is left running.
void stop_background_preparation();

}  // namespace pm

