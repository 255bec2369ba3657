#pragma once
// The last answer of a function of some bytes alone, shared by every thread of the program.
// Callers keep one in a static that is never destroyed (`*new RememberedLast`), so threads
// still running while the program ends may use it. It is not a thread_local: when a thread ends,
// the MinGW-w64 runtime may run a thread_local's destructor on storage it has already freed, which
// crashed the Windows build; one memo for the program also serves every worker thread.
#include <mutex>
#include <optional>
#include <utility>

namespace pm {

template <class Key, class Value>
class RememberedLast {
 public:
  // The remembered value when `key` equals the last key, else make() remembered for `key`.
  // make() runs outside the lock, so two threads may both make a value; either is right.
  template <class K, class Make>
  Value get(const K& key, Make&& make) {
    {
      std::lock_guard lock(mutex_);
      if (last_ && last_->first == key) return last_->second;
    }
    Value value = std::forward<Make>(make)();
    std::lock_guard lock(mutex_);
    last_.emplace(Key(key), value);
    return value;
  }

 private:
  std::mutex mutex_;
  std::optional<std::pair<Key, Value>> last_;
};

}  // namespace pm
