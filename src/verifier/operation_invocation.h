#pragma once
// An operation's target among the loaded sources, and the prepare, invoke and validate calls on the
// plug-in that loaded that source.

#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "diagnostics/source.h"
#include "models/data_value.h"
#include "models/operation.h"
#include "plugin_manager/catalogue.h"
#include "plugin_manager/loaded_file.h"
#include "support/error.h"
#include "verifier/loaded_source.h"
#include "verifier/plugin_host.h"
#include "verifier/verifier_errors.h"

namespace tamso::verifier {

/// The source that holds an operation (owned by the collected sources) and a copy of its entry.
struct FoundTarget {
  const LoadedSource* source = nullptr;
  plugin_manager::LoadedOperation operation;
};

/// Resolves "<namespace>:<id>" (namespace up to the first ":") or a bare id against `sources`. The
/// error's message is a report rendered over the operation's target in `source`.
Result<FoundTarget> find_operation_target(const models::Operation& operation, std::span<const LoadedSource> sources,
                                          const diagnostics::DiagnosticSource& source);

/// The first operation of an operation-file source whose id or one of whose "idAlias" names is `id`.
std::optional<plugin_manager::LoadedOperation> find_operation_in_source(const LoadedSource& source,
                                                                        std::string_view id);

/// The targets of an operation-file source for a help line: "id", "id or alias", or the id and each
/// alias, joined by ", ".
std::string operation_targets_text(const plugin_manager::OperationFileDetails& file);

/// The catalogue entry of the invoked source and the response the invocation produced.
struct InvocationResult {
  plugin_manager::CatalogueEntry entry;
  models::DataValue response;
};

namespace operations {

/// Has the plug-in that loaded `source` prepare the operation with `parameters` ("options" of the
/// parameters replacing that of the prepared operation), fires "operation:prepared" (a returned value
/// is invoked instead), invokes it against `server_url` and fires "operation:invoked" (a returned
/// value replaces the response).
std::expected<InvocationResult, OperationError> invoke_operation(const models::Operation& operation,
                                                                 const LoadedSource& source,
                                                                 const plugin_manager::LoadedOperation& target,
                                                                 std::string_view server_url,
                                                                 models::DataValue parameters, PluginHost& host);

/// Has the plug-in of `entry` validate `actual` against `expected`. With `ignore`, the keys it names
/// (a List of texts, or one text) are dropped from a failure Map, and an emptied Map passes.
std::expected<void, OperationError> validate_operation(const plugin_manager::CatalogueEntry& entry,
                                                       std::string_view source_name,
                                                       const plugin_manager::LoadedOperation& target,
                                                       models::DataValue actual, models::DataValue expected,
                                                       const std::optional<models::DataValue>& ignore,
                                                       PluginHost& host);

}  // namespace operations

}  // namespace tamso::verifier
