/*
 * Guards one optional value with a reader-writer lock: set() replaces it exclusively, get() copies
 * it under a shared lock.
 */
#include "script_engine/current_operation.h"

#include <mutex>

namespace tamso::script_engine {

void CurrentOperation::set(std::optional<models::DataValue> operation) {
  std::unique_lock lock(mutex_);
  operation_ = std::move(operation);
}

std::optional<models::DataValue> CurrentOperation::get() const {
  std::shared_lock lock(mutex_);
  return operation_;
}

}  // namespace tamso::script_engine
