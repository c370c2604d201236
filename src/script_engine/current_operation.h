#pragma once
// The slot that tells scripts which operation is running.

#include <optional>
#include <shared_mutex>

#include "models/data_value.h"

namespace tamso::script_engine {

/// The running operation in its DataValue form, or nothing. Shared by the engine, which sets it,
/// and the current_operation global, which reads it; safe to use from several threads.
class CurrentOperation {
 public:
  void set(std::optional<models::DataValue> operation);
  std::optional<models::DataValue> get() const;

 private:
  mutable std::shared_mutex mutex_;
  std::optional<models::DataValue> operation_;
};

}  // namespace tamso::script_engine
