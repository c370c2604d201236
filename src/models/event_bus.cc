#include "models/event_bus.h"

#include <mutex>

#include "support/logger.h"
#include "support/text.h"

namespace tamso::models {

namespace {
constexpr std::string_view kTarget = "tamso_models::events";
}  // namespace

bool event_matches(std::string_view pattern, std::string_view event) {
  if (pattern == event) return true;
  const auto pattern_segments = text::split(pattern, ':');
  const auto event_segments = text::split(event, ':');
  if (pattern_segments.size() > event_segments.size()) return false;
  for (std::size_t i = 0; i < pattern_segments.size(); ++i) {
    if (pattern_segments[i] != "*" && pattern_segments[i] != event_segments[i]) return false;
  }
  return pattern_segments.size() == event_segments.size() || pattern_segments.back() == "*";
}

void EventBus::add_listener(std::string pattern, std::unique_ptr<EventListener> listener) {
  std::unique_lock lock(mutex_);
  listeners_[std::move(pattern)].push_back(std::move(listener));
}

void EventBus::remove_listeners(std::string_view name) {
  // Released after the lock: a listener's destructor may release a plug-in, which may use the bus.
  std::vector<std::shared_ptr<EventListener>> removed;
  {
    std::unique_lock lock(mutex_);
    for (auto& [pattern, listeners] : listeners_) {
      std::erase_if(listeners, [&](const std::shared_ptr<EventListener>& listener) {
        if (listener->name() != name) return false;
        removed.push_back(listener);
        return true;
      });
    }
  }
}

bool EventBus::hears(std::string_view event) const {
  if (log::enabled(log::Level::Trace, kTarget)) return true;
  std::shared_lock lock(mutex_);
  for (const auto& [pattern, listeners] : listeners_) {
    if (!listeners.empty() && event_matches(pattern, event)) return true;
  }
  return false;
}

std::optional<DataValue> EventBus::fire(std::string_view event, const DataValue& data) const {
  // Event data carries test case documents with source credentials; the record hides them.
  if (log::enabled(log::Level::Trace, kTarget)) {
    log::write(log::Level::Trace, kTarget, {{"data", data.to_redacted_debug_string()}}, "Event raised: {}",
               event);
  }
  // The matching listeners are collected under the lock and called after it is released, so a
  // listener may raise events or register listeners on this bus without deadlocking.
  std::vector<std::shared_ptr<EventListener>> matching;
  {
    std::shared_lock lock(mutex_);
    for (const auto& [pattern, listeners] : listeners_) {
      if (event_matches(pattern, event)) matching.insert(matching.end(), listeners.begin(), listeners.end());
    }
  }
  std::optional<DataValue> answer;
  for (const auto& listener : matching) {
    const bool tracing = log::enabled(log::Level::Trace, kTarget);
    if (tracing) log::write(log::Level::Trace, kTarget, {{"listener", listener->name()}}, "Sending event to listener");
    std::optional<DataValue> returned = listener->on_event(event, answer ? *answer : data);
    if (!returned) continue;
    if (!answer) {
      answer = std::move(*returned);
      continue;
    }
    if (tracing) {
      log::write(log::Level::Trace, kTarget, {{"listener", listener->name()}}, "Result from listener -> {}",
                 answer->to_redacted_debug_string());
    }
    answer = answer->merge(*returned);
  }
  return answer;
}

}  // namespace tamso::models
