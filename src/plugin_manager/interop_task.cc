/*
 * Drives a plug-in's task until it ends in a value or a failure, passing it between plug-ins on
 * the way. One runner is made per task and loops over the results it gets: a completed one is
 * unpacked and returned, a forward makes the target the new origin, and a yield runs the target's
 * work to its end and gives the outcome back to the plug-in that asked. Nested runs share the
 * runner's hand-off count and stop error, so one bound covers the whole task.
 */
#include "plugin_manager/interop_task.h"

#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "models/capability.h"
#include "plugin_manager/catalogue_search.h"
#include "plugin_manager/plugin_operations.h"
#include "plugin_manager/wit/string_value.h"
#include "plugin_manager/wit/value_tree.h"
#include "support/logger.h"

namespace tamso::plugin_manager {
namespace {

constexpr std::string_view kTarget = "plugin_manager::tasks";

// A tree in the debug form of the value it holds, for trace lines.
std::string debug_tree(const wit::WitDataValue& tree) {
  // A tree that cannot be unpacked becomes a placeholder text, so writing a trace line does not
  // fail the task.
  auto value = wit::unpack_data_value(tree);
  return value ? value->to_debug_string() : fmt::format("<malformed value tree: {}>", value.error().full());
}

std::string debug_forward(const wit::ForwardParams& params) {
  return fmt::format("ForwardParams {{ capability: {:?}, key: {:?}, operation: {:?}, data: {} }}", params.capability,
                     params.key, params.operation, debug_tree(params.data));
}

Error unsupported(const models::CapabilityKind& kind, const std::string& key) {
  return Error(fmt::format("Unsupported capability {}:{}", kind.name(), key));
}

// Serves one task only, because the hand-off count and the stop error are not reset. It holds a
// reference to the services, which must outlive it.
class TaskRunner {
 public:
  explicit TaskRunner(const PluginServices& services) : services_(services) {}

  TaskOutcome<models::DataValue> drive(std::shared_ptr<RunningPlugin> origin, wit::TaskResult task);

 private:
  TaskOutcome<models::DataValue> complete(const RunningPlugin& origin, wit::CompletedResult result);
  std::optional<ContentTypeHandler> resolve(const models::CapabilityKind& kind, const std::string& key);
  Result<wit::TaskResult> forward(std::shared_ptr<RunningPlugin>& origin, wit::ForwardParams params);
  TaskOutcome<wit::TaskResult> yield(const std::shared_ptr<RunningPlugin>& origin, wit::YieldParams params,
                                     std::optional<Error>& told_failure);
  bool count_hand_off(const RunningPlugin& origin);

  const PluginServices& services_;
  // Counts forwards and yields together, over all nested drives.
  std::size_t hand_offs_ = 0;
  // Set when the bound is reached: the failure then goes straight up, past every yielding plug-in.
  std::optional<Error> stopped_;
};

// Forwards and continuations are the last step of a run, so they loop here instead of nesting; only
// the target of a yield runs nested, bounded by the hand-off count.
TaskOutcome<models::DataValue> TaskRunner::drive(std::shared_ptr<RunningPlugin> origin, wit::TaskResult task) {
  // The failure (a trap, say) of work the plug-in yielded, which it was told of only by message:
  // if the plug-in then fails, that failure keeps it as its cause.
  std::optional<Error> told_failure;
  // Reads told_failure when it is called, not when it is defined. If A yields to B, B fails and A
  // is told and then fails too, the result is A's failure with B's as its cause. If A completes
  // well, B's failure is dropped.
  const auto failed = [&](TaskFailure failure) {
    if (!told_failure) return std::unexpected(std::move(failure));
    return std::unexpected(std::move(failure).with_cause(*told_failure));
  };
  for (;;) {
    switch (task.kind()) {
      case wit::TaskResult::Case::Completed: {
        auto outcome = complete(*origin, std::get<wit::CompletedResult>(std::move(task.payload)));
        if (!outcome) return failed(std::move(outcome).error());
        return outcome;
      }
      case wit::TaskResult::Case::Forward: {
        // Counted before the target is looked up, so a refused hand-off runs no plug-in. A false
        // answer means stopped_ is set, which makes the dereference valid.
        if (!count_hand_off(*origin)) return std::unexpected(*stopped_);
        told_failure.reset();  // the target owns the task now
        // Takes origin by reference and replaces it on success, so the next turn of the loop
        // speaks for the target. The payload is moved out of task, which therefore needs its new
        // result before the loop goes round.
        auto next = forward(origin, std::get<wit::ForwardParams>(std::move(task.payload)));
        if (!next) return std::unexpected(std::move(next).error());
        task = std::move(*next);
        break;
      }
      case wit::TaskResult::Case::Yield: {
        if (!count_hand_off(*origin)) return std::unexpected(*stopped_);
        auto next = yield(origin, std::get<wit::YieldParams>(std::move(task.payload)), told_failure);
        if (!next) return failed(std::move(next).error());
        task = std::move(*next);
        break;
      }
    }
  }
}

// Increments before comparing, so exactly kMaxTaskHandOffs hand-offs pass: with a bound of 3 the
// fourth is refused. Later calls are refused too and keep the first error, which names the plug-in
// that went over.
bool TaskRunner::count_hand_off(const RunningPlugin& origin) {
  if (stopped_) return false;
  if (++hand_offs_ <= kMaxTaskHandOffs) return true;
  stopped_ = Error(fmt::format(
      "Interop task stopped after {} forwards and yields without completing; plugin {} asked for another",
      kMaxTaskHandOffs, origin.key()));
  return false;
}

// Both sides of the result carry a value tree. A plug-in's own error answer becomes a TaskError
// with its value, while a tree that cannot be unpacked becomes a plain Error, so callers can tell
// the two apart.
TaskOutcome<models::DataValue> TaskRunner::complete(const RunningPlugin& origin, wit::CompletedResult result) {
  if (log::enabled(log::Level::Debug, kTarget)) log::write(log::Level::Debug, kTarget, {{"plugin", origin.key()}}, "Task completed");
  const bool ok = result.has_value();
  auto value = ok ? wit::unpack_data_value_owned(std::get<0>(std::move(*result)))
                  : wit::unpack_data_value_owned(std::move(result).error());
  if (!value) return std::unexpected(std::move(value).error());
  if (log::enabled(log::Level::Trace, kTarget)) {
    // A prepared request carries its credentials: keys that name secrets are not shown.
    log::trace(kTarget, "Task result: {}({})", ok ? "Ok" : "Err", value->to_redacted_debug_string());
  }
  if (ok) return std::move(*value);
  return std::unexpected(TaskError{std::move(*value)});
}

// Finds a plug-in for data formats only; every other kind counts as unsupported. A returned
// handler has a non-null plugin, and forward and yield rely on this when they dereference it.
std::optional<ContentTypeHandler> TaskRunner::resolve(const models::CapabilityKind& kind, const std::string& key) {
  if (kind != models::CapabilityKind::data_format()) return std::nullopt;
  auto handler = find_content_type_entry(services_, key);
  // A core entry has no plug-in to do the work.
  if (!handler || !handler->plugin) return std::nullopt;
  return handler;
}

Result<wit::TaskResult> TaskRunner::forward(std::shared_ptr<RunningPlugin>& origin, wit::ForwardParams params) {
  log::debug(kTarget, "Task requested a forward to {}:{}({})", params.capability, params.key, params.operation);
  // Has to come before the operation below, which moves params.data away.
  if (log::enabled(log::Level::Trace, kTarget)) log::trace(kTarget, "Forward params: {}", debug_forward(params));
  const auto kind = models::CapabilityKind::from_name(params.capability);
  auto target = resolve(kind, params.key);
  if (!target) {
    Error error = unsupported(kind, params.key);
    log::debug(kTarget, "Error resolving capability: {}", error.message());
    return std::unexpected(std::move(error));
  }
  auto next = data_format_operation(*target->plugin, target->entry, params.operation, std::move(params.data));
  // The forwarding plug-in hears nothing more: the target now owns the task.
  if (next) origin = std::move(target->plugin);
  return next;
}

// Runs the target's work and continues the origin with the outcome. A missing target or a failure
// inside the nested drive is told to the origin, which may recover from it. If the first operation
// on the target fails, that failure is returned at once and the origin is not continued.
TaskOutcome<wit::TaskResult> TaskRunner::yield(const std::shared_ptr<RunningPlugin>& origin, wit::YieldParams params,
                                               std::optional<Error>& told_failure) {
  // The origin has gone on after any earlier failure it was told of, so that one must not become
  // the cause of a later failure.
  told_failure.reset();
  log::debug(kTarget, "Task requested a yield to {}:{}({})", params.capability, params.key, params.operation);
  if (log::enabled(log::Level::Trace, kTarget)) {
    log::trace(kTarget, "Yield capability: {:?}", params.capability);
    log::trace(kTarget, "Yield key: {:?}", params.key);
    log::trace(kTarget, "Yield operation: {:?}", params.operation);
    log::trace(kTarget, "Yield data: {}", debug_tree(params.data));
    log::trace(kTarget, "Yield reference_data: {}", debug_tree(params.reference_data));
  }
  const auto kind = models::CapabilityKind::from_name(params.capability);
  TaskOutcome<models::DataValue> outcome;
  if (auto target = resolve(kind, params.key)) {
    auto next = data_format_operation(*target->plugin, target->entry, params.operation, std::move(params.data));
    if (!next) return std::unexpected(std::move(next).error());
    outcome = drive(std::move(target->plugin), std::move(*next));
    // Without this check the stop error would be told to the origin as an ordinary message, and
    // the origin would run again.
    if (stopped_) return std::unexpected(*stopped_);
    log::trace(kTarget, "Returning result back to {}", origin->key());
  } else {
    Error error = unsupported(kind, params.key);
    log::warn(kTarget, "Error resolving capability: {}", error.message());
    log::debug(kTarget, "Returning error to originating plugin {}", origin->key());
    outcome = std::unexpected(std::move(error));
  }
  // Copied out because outcome ends with this call, while the caller's told_failure lives on. The
  // plug-in sees only the message of such an Error, so the host keeps the whole of it.
  if (!outcome && outcome.error().error() != nullptr) told_failure = *outcome.error().error();
  auto argument = continue_work_outcome(outcome);
  if (!argument) return std::unexpected(std::move(argument).error());
  // The reference data goes back to the plug-in that supplied it; the target's operation is not
  // given it.
  auto next = origin->continue_work(std::move(*argument), std::move(params.reference_data));
  if (!next) return std::unexpected(std::move(next).error());
  return std::move(*next);
}

}  // namespace

// Each call makes a new runner, so the hand-off count starts at zero for every task.
TaskOutcome<models::DataValue> run_interop_task(const PluginServices& services, std::shared_ptr<RunningPlugin> origin,
                                                wit::TaskResult task) {
  TaskRunner runner(services);
  return runner.drive(std::move(origin), std::move(task));
}

// Maps the three possible outcomes to what a continuing plug-in receives: a value on the success
// side, a TaskError's value unchanged on the error side, and any other failure as its message text
// on the error side. The Result itself fails only when a value cannot be packed; yield then
// returns that failure without continuing the origin.
Result<WorkOutcome> continue_work_outcome(const TaskOutcome<models::DataValue>& outcome) {
  if (outcome) {
    auto packed = wit::pack_data_value(*outcome);
    if (!packed) return std::unexpected(std::move(packed).error());
    return WorkOutcome(std::move(*packed));
  }
  if (const TaskError* task_error = outcome.error().task_error()) {
    auto packed = wit::pack_data_value(task_error->data_value);
    if (!packed) return std::unexpected(std::move(packed).error());
    return WorkOutcome(std::unexpect, std::move(*packed));
  }
  const wit::WitDataValue message{wit::DataValueInner::str(wit::string_value_from_str(outcome.error().message())),
                                  std::nullopt};
  return WorkOutcome(std::unexpect, message);
}

}  // namespace tamso::plugin_manager
