#pragma once
// Work handed to the GTK main loop from any thread, run there in the order it was posted.
#include <glib.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace pm {

class MainLoopQueue : public std::enable_shared_from_this<MainLoopQueue> {
 public:
  // The queue runs its work on `context` (nullptr: the default main context); create it on
  // the thread that runs that context.
  static std::shared_ptr<MainLoopQueue> create(GMainContext* context = nullptr);
  ~MainLoopQueue();

  // Queues `work`; false (and `work` dropped) once the queue is shut.
  bool post(std::function<void()> work);
  // Drops everything still queued and refuses further work. Main loop thread only.
  void shut();
  bool is_shut() const;
  // True on the thread that created the queue (the one that runs the main loop).
  bool on_loop_thread() const;
  GMainContext* context() const { return context_; }

 private:
  explicit MainLoopQueue(GMainContext* context);
  static gboolean run_queued(gpointer data);

  GMainContext* context_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> work_;
  bool scheduled_ = false;
  bool shut_ = false;
  std::thread::id loop_thread_ = std::this_thread::get_id();
};

}  // namespace pm
