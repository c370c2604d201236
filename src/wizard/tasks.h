#pragma once
// Background work of the wizard. Each task runs on its own thread and reports only through the UI
// channel, so the main loop never waits for one; at exit the program waits a bounded time for the
// tasks still running and then leaves without them.

#include <chrono>
#include <functional>
#include <memory>

namespace tamso::wizard {

/// Tells whether a spawned task has returned. Dropping the handle abandons nothing: the task runs on.
class TaskHandle {
 public:
  bool finished() const;
  bool operator==(const TaskHandle&) const = default;

 private:
  friend TaskHandle spawn_task(std::function<void()> work);
  std::shared_ptr<const bool> done_;
};

/// Runs `work` on a new detached thread.
TaskHandle spawn_task(std::function<void()> work);

/// Waits until no spawned task runs or `deadline` passes; true when none runs.
bool wait_for_tasks(std::chrono::steady_clock::time_point deadline);

}  // namespace tamso::wizard
