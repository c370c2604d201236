#pragma once
// The lock around one plug-in's store. Guest calls and configuration changes hold it; a thread that
// already holds it and asks again (a plug-in whose call leads back into itself, for example through
// an event it fires) is refused instead of waiting for itself forever.

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace tamso::plugin_manager {

class StoreLock {
 public:
  /// Holds the lock until destroyed.
  class Guard {
   public:
    explicit Guard(StoreLock& lock) : lock_(&lock) {}
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!lock_) return;
      lock_->owner_.store(std::thread::id());
      lock_->mutex_.unlock();
    }

   private:
    StoreLock* lock_;
  };

  /// Waits for the lock; none, without waiting, when the calling thread holds it already.
  std::optional<Guard> enter() {
    if (owner_.load() == std::this_thread::get_id()) return std::nullopt;
    mutex_.lock();
    owner_.store(std::this_thread::get_id());
    return std::optional<Guard>(std::in_place, *this);
  }

  /// True while the calling thread holds the lock.
  bool held_by_this_thread() const { return owner_.load() == std::this_thread::get_id(); }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

}  // namespace tamso::plugin_manager
