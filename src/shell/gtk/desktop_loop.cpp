/*
 * Closures posted from any thread collect in a deque under a mutex, and a single idle source
 * attached to the chosen GMainContext takes the whole deque and runs it on the thread that
 * iterates that context. Shutting the queue empties the deque, makes later posts return false and
 * stops a running batch before its next closure.
 */
#include "shell/gtk/desktop_loop.hpp"

#include <utility>

namespace pm {

std::shared_ptr<MainLoopQueue> MainLoopQueue::create(GMainContext* context) {
  return std::shared_ptr<MainLoopQueue>(new MainLoopQueue(context));
}

MainLoopQueue::MainLoopQueue(GMainContext* context)
    : context_(g_main_context_ref(context ? context : g_main_context_default())) {}

MainLoopQueue::~MainLoopQueue() { g_main_context_unref(context_); }

bool MainLoopQueue::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (shut_) return false;
    work_.push_back(std::move(work));
    // The flag stays set until the attached source takes the deque, so three posts made before it
    // runs attach one source and share one batch.
    if (scheduled_) return true;
    scheduled_ = true;
  }
  // One idle source drains everything posted until it runs; it keeps the queue alive.
  GSource* source = g_idle_source_new();
  // A new idle source starts at the lower G_PRIORITY_DEFAULT_IDLE, where a steady flow of
  // default-priority sources could keep posted work waiting.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source, &MainLoopQueue::run_queued, new std::shared_ptr<MainLoopQueue>(shared_from_this()),
      [](gpointer data) { delete static_cast<std::shared_ptr<MainLoopQueue>*>(data); });
  g_source_attach(source, context_);
  g_source_unref(source);
  return true;
}

gboolean MainLoopQueue::run_queued(gpointer data) {
  auto& self = *static_cast<std::shared_ptr<MainLoopQueue>*>(data);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(self->mutex_);
    // Taking the work and clearing the flag under one lock means a later post, even from a closure
    // in this batch, attaches a new source. The closures then run unlocked, so they may call
    // post() or shut() without deadlock.
    batch.swap(self->work_);
    self->scheduled_ = false;
  }
  for (auto& work : batch) {
    // shut() cannot reach closures already moved into the batch, so the flag is read again before
    // each one; the rest are destroyed unrun when the batch goes out of scope.
    if (self->is_shut()) break;
    work();
  }
  return G_SOURCE_REMOVE;
}

void MainLoopQueue::shut() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    shut_ = true;
    dropped.swap(work_);
  }
  // Destroyed outside the lock: a dropped closure may own a waiter that answers its caller.
  dropped.clear();
}

bool MainLoopQueue::is_shut() const {
  std::lock_guard lock(mutex_);
  return shut_;
}

bool MainLoopQueue::on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

}  // namespace pm
