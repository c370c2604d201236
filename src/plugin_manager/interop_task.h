#pragma once
// The interop task loop: drives the task-result of a plug-in call until the work is complete. A task
// may finish (completed), hand its work over to another capability (forward: that capability's outcome
// is the outcome), or have another capability do part of the work and receive the result back (yield,
// answered through interop.continue-work). The only capability served is data-format, by the plug-in
// that handles the content type given as the key.

#include <cstddef>
#include <memory>

#include "models/data_value.h"
#include "plugin_manager/plugin_services.h"
#include "plugin_manager/running_plugin.h"
#include "plugin_manager/task_error.h"
#include "plugin_manager/wit/types.h"
#include "support/error.h"

namespace tamso::plugin_manager {

/// How many forwards and yields one task may make in all before it is stopped. Plug-ins that keep
/// handing work to each other (a plug-in forwarding to itself, two plug-ins yielding to each other)
/// never complete; the bound ends them with an error, and keeps nested yields off the end of the
/// stack.
inline constexpr std::size_t kMaxTaskHandOffs = 256;

/// Drives `task`, returned by a call of `origin`, to its final value. A completion on the error side
/// is a TaskError carrying the plug-in's value. A forward or yield to a capability other than
/// data-format, or to a content type nobody handles, is "Unsupported capability {kind}:{key}": the
/// task fails with it on a forward, and the yielding plug-in receives it on a yield. Errors of the
/// plug-in calls come back unchanged; nothing is retried. A plug-in told on a yield that the work
/// failed (a trap further down) and then failing itself keeps that failure beneath its own.
TaskOutcome<models::DataValue> run_interop_task(const PluginServices& services, std::shared_ptr<RunningPlugin> origin,
                                                wit::TaskResult task);

/// The first argument of interop.continue-work for an outcome: a value is packed on the ok side; a
/// TaskError's value is packed on the error side; any other failure is sent on the error side as a
/// str node holding its message without causes. Fails only when a value cannot be packed.
Result<WorkOutcome> continue_work_outcome(const TaskOutcome<models::DataValue>& outcome);

}  // namespace tamso::plugin_manager
