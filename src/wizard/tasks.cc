/*
 * Runs each task on a detached thread and counts the running ones under a single mutex. The same
 * mutex guards every handle's done flag, and the condition variable wakes the waiter at exit when
 * the count falls to zero.
 */
#include "wizard/tasks.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tamso::wizard {

namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;
};

// Never destroyed: detached tasks may still finish while the process exits.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

}  // namespace

bool TaskHandle::finished() const {
  std::lock_guard lock(registry().mutex);
  return done_ && *done_;
}

TaskHandle spawn_task(std::function<void()> work) {
  Registry& r = registry();
  auto done = std::make_shared<bool>(false);
  {
    std::lock_guard lock(r.mutex);
    // Counted before the thread starts, so a wait begun right after spawning cannot miss the task.
    ++r.running;
  }
  std::thread([work = std::move(work), done, &r] {
    work();
    // Locked only after the work returns, so tasks run in parallel.
    std::lock_guard lock(r.mutex);
    *done = true;
    if (--r.running == 0) r.idle.notify_all();
  }).detach();
  TaskHandle handle;
  handle.done_ = done;
  return handle;
}

bool wait_for_tasks(std::chrono::steady_clock::time_point deadline) {
  Registry& r = registry();
  std::unique_lock lock(r.mutex);
  return r.idle.wait_until(lock, deadline, [&] { return r.running == 0; });
}

}  // namespace tamso::wizard
