#pragma once
// The body of a version 1 test case file: title, sources, global values, operations and plug-ins.
//
// Every failure is an error whose message is a rendered, source-labelled report (two failures of
// operation data are plain messages). The first problem ends the parse; keys that are not read
// are ignored.

#include <cstddef>
#include <memory>
#include <string>

#include "diagnostics/source.h"
#include "models/operation.h"
#include "models/plugin_dependency.h"
#include "models/source_file.h"
#include "models/source_span.h"
#include "models/test_case_document.h"
#include "support/error.h"
#include "yaml/node.h"

namespace tamso::models::testcases {

using diagnostics::DiagnosticSource;

/// parse_v1_document, with the document moved into a caller-owned object.
Result<std::unique_ptr<TestCaseDocument>> parse_v1(std::string header, const yaml::Node& root,
                                                   const DiagnosticSource& source);

/// Reads the root mapping `root` of a file whose header value is `header` (kept as written).
Result<V1TestCaseDocument> parse_v1_document(std::string header, const yaml::Node& root, const DiagnosticSource& source);

/// One entry of "sources" (a mapping node); `position` counts from 1 and names an unnamed source.
Result<SourceFile> parse_source_file(std::size_t position, const yaml::Node& entry, SourceSpan entry_span,
                                     const DiagnosticSource& source);

/// One entry of "plugins" (a mapping node).
Result<PluginDependency> parse_plugin_dependency(const yaml::Node& entry, SourceSpan entry_span,
                                                 const DiagnosticSource& source);

/// The data keys of an operation or a global entry (a mapping node).
Result<OperationData> parse_operation_data(const yaml::Node& mapping, const DiagnosticSource& source);

}  // namespace tamso::models::testcases
