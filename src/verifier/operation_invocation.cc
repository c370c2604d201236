/*
 * Finds the loaded operation that a test's target names, runs it through the plug-in that owns it,
 * and checks the outcome. A lookup yields the source and the operation; invoking prepares the
 * parameters, calls the plug-in and returns the response with the catalogue entry, the kind of
 * entry that validation takes to reach a plug-in. Values are packed into trees before they go to a
 * plug-in, and listeners may replace the prepared parameters and the response on the way.
 */
#include "verifier/operation_invocation.h"

#include <string>
#include <vector>

#include "plugin_manager/plugin_instance.h"
#include "plugin_manager/plugin_operations.h"
#include "plugin_manager/wit/value_tree.h"
#include "support/logger.h"
#include "verifier/event_data.h"
#include "verifier/failure_report.h"
#include "verifier/text_lists.h"

namespace tamso::verifier {

namespace {

constexpr std::string_view kTarget = "verifier::operations";

using models::DataValue;
using plugin_manager::LoadedOperation;
using plugin_manager::OperationFileDetails;

// Null when the source's details are of another kind; callers must check, since any source may
// stand in the list.
const OperationFileDetails* operation_file(const LoadedSource& source) {
  return std::get_if<OperationFileDetails>(&source.loaded.details);
}

std::string source_names(std::span<const LoadedSource> sources) {
  std::string text;
  for (const auto& source : sources) {
    if (!text.empty()) text += ", ";
    text += source.name;
  }
  return text;
}

// The report is placed at the operation's target span, so that the reader is shown the target that
// could not be resolved.
Error target_error(const models::Operation& operation, const diagnostics::DiagnosticSource& source,
                   std::string_view message, std::optional<std::string> help) {
  return Error(build_failure_report(message, message, operation.target_span, source, help));
}

Result<DataValue> unpacked(const plugin_manager::wit::WitDataValue& tree) {
  return plugin_manager::wit::unpack_data_value(tree);
}

// "options" of the parameters goes over whatever the plug-in put under that key.
DataValue with_options(DataValue prepared, const DataValue& parameters, std::string_view operation_target) {
  const models::DataMap* entries = parameters.if_map();
  // Parameters that are not a map, or hold no entries, have no options to carry over.
  if (!entries || entries->empty()) return prepared;
  const auto options = entries->find("options");
  if (options == entries->end()) return prepared;
  // The value is replaced whole, not merged: prepared options {a, b} and parameter options {c}
  // give {c}. The other parameter keys are not copied, as the plug-in has already had them for its
  // preparation.
  models::DataMap* prepared_entries = prepared.if_map();
  if (!prepared_entries) {
    // Not fatal: the operation goes on with what the plug-in prepared, without the options.
    log::warn(kTarget, "Failed to set the options for operation '{}': Variant is not a Map, it is {}",
              operation_target, prepared.to_debug_string());
    return prepared;
  }
  (*prepared_entries)["options"] = options->second;
  return prepared;
}

// Empty when no replacement came back, in which case callers keep the value they have. The event
// data is handed over as a function, so building it is left to fire_heard_event.
std::optional<DataValue> listener_answer(PluginHost& host, std::string_view event, std::string_view key,
                                         const DataValue& value) {
  return fire_heard_event(host, event, [&] { return operation_value_event_data(key, value); });
}

}  // namespace

// Answers a copy of the first match in file order. Each operation is tested by id and then by
// aliases before the next one is looked at, so an alias of an earlier operation wins over an equal
// id further down.
std::optional<LoadedOperation> find_operation_in_source(const LoadedSource& source, std::string_view id) {
  const OperationFileDetails* file = operation_file(source);
  if (!file) return std::nullopt;
  for (const LoadedOperation& operation : file->operations) {
    if (operation.id == id) return operation;
    const auto aliases = plugin_manager::operation_display_name(operation.metadata);
    if (aliases && std::find(aliases->begin(), aliases->end(), id) != aliases->end()) return operation;
  }
  return std::nullopt;
}

// Lists the operations in file order, each id together with its display names, for the help text
// of a failed lookup.
std::string operation_targets_text(const OperationFileDetails& file) {
  std::vector<OperationTarget> targets;
  for (const LoadedOperation& operation : file.operations) {
    targets.push_back(OperationTarget{operation.id, plugin_manager::operation_display_name(operation.metadata)});
  }
  return join_with_or(targets, ", ");
}

// The result points at an element of `sources`, so that list must outlive it and must not be
// reallocated while the result is in use.
Result<FoundTarget> find_operation_target(const models::Operation& operation, std::span<const LoadedSource> sources,
                                          const diagnostics::DiagnosticSource& source) {
  const std::string& target = operation.target;
  // Only the first colon separates: "pets:get:all" means id "get:all" in the source "pets". A
  // target without a colon is looked up in every source in turn, and the first match wins.
  const std::size_t colon = target.find(':');
  if (colon == std::string::npos) {
    for (const LoadedSource& candidate : sources) {
      if (auto found = find_operation_in_source(candidate, target)) return FoundTarget{&candidate, std::move(*found)};
    }
    return std::unexpected(target_error(operation, source,
                                        fmt::format("Did not find an operation target for '{}'", target),
                                        std::nullopt));
  }
  const std::string namespace_ = target.substr(0, colon);
  const std::string id = target.substr(colon + 1);
  for (const LoadedSource& candidate : sources) {
    // The first source of this name settles the lookup, with a match or an error; a later source
    // of the same name is not searched.
    if (candidate.name != namespace_) continue;
    if (auto found = find_operation_in_source(candidate, id)) return FoundTarget{&candidate, std::move(*found)};
    std::optional<std::string> help;
    // A source that holds no operations has no targets to suggest, and its error goes out without
    // help.
    if (const OperationFileDetails* file = operation_file(candidate)) {
      help = fmt::format("valid targets for namespace '{}' are: {}", namespace_, operation_targets_text(*file));
    }
    return std::unexpected(
        target_error(operation, source, fmt::format("Did not find an operation target for '{}'", target), help));
  }
  // Reached when no source bears the name, so the help lists the source names instead of operation
  // ids.
  return std::unexpected(target_error(operation, source, fmt::format("'{}' is not a valid namespace", namespace_),
                                      fmt::format("valid namespaces are: {}", source_names(sources))));
}

namespace operations {

// Runs in two plug-in calls, prepare and then invoke, with a listener's turn after each. The first
// failure ends it, so a failed preparation means that nothing is invoked.
std::expected<InvocationResult, OperationError> invoke_operation(const models::Operation& operation,
                                                                 const LoadedSource& source,
                                                                 const LoadedOperation& target,
                                                                 std::string_view server_url, DataValue parameters,
                                                                 PluginHost& host) {
  log::debug(kTarget, "Invoking operation {} -> {} ({})", operation.key, target.id, target.description);
  // The level is tested first so that the text of a large value is not built for nothing; the
  // redacted form is the one logged.
  if (log::enabled(log::Level::Trace, kTarget))
    log::trace(kTarget, "Operation parameters {}", parameters.to_redacted_debug_string());

  const plugin_manager::PluginServices services = host.services();
  std::optional<plugin_manager::CatalogueEntry> entry = services.catalogue.entry_by_key(source.entry_key);
  if (!entry) {
    return std::unexpected(
        Error(fmt::format("Failed to find the catalogue entry for operation '{}'", target.description)));
  }
  // Must come before the owner is dereferenced below: a core entry is turned away here rather than
  // asked for a plug-in.
  if (entry->is_core()) {
    return std::unexpected(
        Error(fmt::format("There is no core implementation of invoke_operation for '{}'", target.description)));
  }
  // Refers into `entry`, so it must not be used once the entry has been moved into the result.
  const std::string& owner = *entry->owner;

  // Packed from a reference, not moved, because with_options still reads the original parameters
  // after the preparation.
  auto packed_parameters = plugin_manager::wit::pack_data_value(parameters);
  if (!packed_parameters) return std::unexpected(std::move(packed_parameters.error()));
  auto prepared_tree =
      plugin_manager::prepare_operation(services, owner, source.name, target.id, *packed_parameters);
  if (!prepared_tree) return std::unexpected(OperationError(prepared_tree.error()));
  auto prepared = unpacked(*prepared_tree);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  // The options go in before the listener is asked, so the listener sees them and has the last
  // word on what is invoked.
  DataValue invoked_with = with_options(std::move(*prepared), parameters, operation.target);
  if (auto replaced = listener_answer(host, "operation:prepared", operation.key, invoked_with)) {
    invoked_with = std::move(*replaced);
  }

  // Packed only now, so that the plug-in receives the listener's replacement if there was one.
  auto packed_prepared = plugin_manager::wit::pack_data_value(invoked_with);
  if (!packed_prepared) return std::unexpected(std::move(packed_prepared.error()));
  auto response_tree =
      plugin_manager::invoke_operation(services, owner, source.name, target.id, server_url, *packed_prepared);
  if (!response_tree) return std::unexpected(OperationError(response_tree.error()));
  auto response = unpacked(*response_tree);
  if (!response) return std::unexpected(std::move(response.error()));
  // A replacement takes the place of the response entirely; the caller never sees the plug-in's
  // own answer.
  if (auto replaced = listener_answer(host, "operation:invoked", operation.key, *response)) {
    *response = std::move(*replaced);
  }
  return InvocationResult{std::move(*entry), std::move(*response)};
}

// Success is an empty result. On failure, the entries whose keys are listed in `ignore` are
// dropped, and the validation passes if none remain.
std::expected<void, OperationError> validate_operation(const plugin_manager::CatalogueEntry& entry,
                                                       std::string_view source_name, const LoadedOperation& target,
                                                       DataValue actual, DataValue expected,
                                                       const std::optional<DataValue>& ignore, PluginHost& host) {
  log::debug(kTarget, "Validating operation {} ({})", target.id, target.description);
  if (log::enabled(log::Level::Trace, kTarget))
    log::trace(kTarget, "Validation parameters {} -> {}", expected.to_redacted_debug_string(),
               actual.to_redacted_debug_string());
  if (entry.is_core()) {
    return std::unexpected(
        Error(fmt::format("There is no core implementation of validate operation for '{}'", target.description)));
  }
  // Both values are moved from here on, which is why the trace above has to come first.
  auto packed_expected = plugin_manager::wit::pack_data_value_owned(std::move(expected));
  if (!packed_expected) return std::unexpected(std::move(packed_expected.error()));
  auto packed_actual = plugin_manager::wit::pack_data_value_owned(std::move(actual));
  if (!packed_actual) return std::unexpected(std::move(packed_actual.error()));
  auto outcome = plugin_manager::validate_operation(host.services(), *entry.owner, source_name, target.id,
                                                    std::move(*packed_expected), std::move(*packed_actual));
  if (outcome) return {};

  // Only a task error whose data is a map can be filtered by key. Any other failure, or a call
  // without an ignore list, is returned unchanged.
  const plugin_manager::TaskError* task_error = outcome.error().task_error();
  const models::DataMap* failures = task_error ? task_error->data_value.if_map() : nullptr;
  if (!ignore || !failures) return std::unexpected(OperationError(outcome.error()));
  const std::vector<std::string> ignored = ignore->to_string_list();
  // With failures {a, b}, ignoring "a" leaves {b} and still fails, while ignoring both leaves
  // nothing and passes. Keys must be equal as a whole; values play no part.
  models::DataMap kept;
  for (const auto& [key, value] : *failures) {
    if (std::find(ignored.begin(), ignored.end(), key) == ignored.end()) kept.emplace(key, value);
  }
  if (kept.empty()) return {};
  // The new error carries just the failures that were kept, so ignored ones do not show up in the
  // caller's report.
  return std::unexpected(OperationError(plugin_manager::TaskError{DataValue::map(std::move(kept))}));
}

}  // namespace operations

}  // namespace tamso::verifier
