#pragma once
// The four process-wide flags that keep the long operations apart. There is no lock between
// them: each operation tests the flags it cares about and sets or clears its own.
#include <atomic>
#include <string>

namespace pm {

struct OperationFlags {
  // A background preparation job is active (taken by exchange, see take_background_prepare).
  std::atomic<bool> background_prepare_running{false};
  // How many preparation processes run, in the foreground and the background; any count
  // above 0 reads as set. A count rather than a flag, so that the first of two overlapping
  // runs to end does not let installs and removals through while the other still runs.
  std::atomic<int> prepare_running{0};
  // The running preparation is asked to stop; reset by each preparation runner at its start.
  std::atomic<bool> cancel_requested{false};
  // A cache purge or deletion is in progress.
  std::atomic<bool> caches_deleting{false};
};

OperationFlags& operation_flags();

// Counts one running preparation process in `prepare_running` for the guard's life, so that
// every way out of a run, a thrown error included, gives the count back. With
// `drop_old_request` a stop request made before the run is dropped first, so that one left
// over from an earlier run does not stop this one.
class PreparationRunning {
 public:
  explicit PreparationRunning(bool drop_old_request);
  ~PreparationRunning();
  PreparationRunning(const PreparationRunning&) = delete;
  PreparationRunning& operator=(const PreparationRunning&) = delete;
};

// Takes `background_prepare_running`; false when another job holds it already. Taking it
// drops a stop request made before, which was meant for no job or an earlier one.
bool take_background_prepare();
void release_background_prepare();

// Takes `background_prepare_running` when it is free and holds it until release() or the
// end of the hold, so that every way out of a job, a thrown error included, gives it back.
class BackgroundPrepareHold {
 public:
  BackgroundPrepareHold() : held_(take_background_prepare()) {}
  ~BackgroundPrepareHold() { release(); }
  BackgroundPrepareHold(const BackgroundPrepareHold&) = delete;
  BackgroundPrepareHold& operator=(const BackgroundPrepareHold&) = delete;
  // False when another job held the flag already.
  bool held() const { return held_; }
  void release();

 private:
  bool held_;
};

// Asks a background preparation to stop and waits up to 60 × 250 ms for it to give its flag
// back. Never fails; a job that keeps running is left running. The request is made again
// before every wait, so that one dropped by a runner starting meanwhile still arrives.
void stop_background_preparation();

// The job that prepares a freshly installed version in the background. It belongs to the
// preparation, which lives above the install that starts it, so the program hands it over at
// start-up; until then an install starts none.
using BackgroundPrepareJob = void (*)(const std::string& tag);
void set_background_prepare_job(BackgroundPrepareJob job);
// Starts the job for the tag on a thread of its own and returns at once; false when no job
// was handed over or no thread could be started.
bool start_background_prepare_job(const std::string& tag);

}  // namespace pm
