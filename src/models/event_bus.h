#pragma once
// Named lifecycle events ("testcase:started", "operation:failed", ...) carrying a DataValue,
// dispatched to listeners registered under name patterns.

#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "models/data_value.h"

namespace tamso::models {

/// A receiver of events. Implementations handle their own failures and then answer nothing.
class EventListener {
 public:
  virtual ~EventListener() = default;
  /// Names the listener in log records.
  virtual std::string name() const = 0;
  /// The listener's answer to an event, or nothing to add.
  virtual std::optional<DataValue> on_event(std::string_view event, const DataValue& data) = 0;
};

/// True when `event` matches `pattern`: equal texts, or ":"-separated segments that agree pairwise
/// where a "*" segment matches any one segment and a final "*" also takes the rest.
bool event_matches(std::string_view pattern, std::string_view event);

/// Holds listeners by pattern; shared between the programs' parts through std::shared_ptr.
/// Thread-safe: any thread may fire or register.
class EventBus {
 public:
  /// Registers `listener` under `pattern` (any text; nothing is validated). Listeners stay until
  /// removed or until the bus is released.
  void add_listener(std::string pattern, std::unique_ptr<EventListener> listener);

  /// Removes, under every pattern, each listener whose name() equals `name`; the others keep their
  /// order. A pattern left without listeners stays (and matches nothing).
  void remove_listeners(std::string_view name);

  /// Calls every listener whose pattern matches, in registration order per pattern. The first
  /// answer becomes the result, later ones deep-merge into it, and each listener receives the
  /// result so far (or `data` while there is none). Nothing when no listener answered.
  std::optional<DataValue> fire(std::string_view event, const DataValue& data) const;

  /// True when firing `event` would reach a listener, or its data a trace record; false lets the
  /// caller skip building data that nothing would see.
  bool hears(std::string_view event) const;

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<EventListener>>> listeners_;
};

}  // namespace tamso::models
