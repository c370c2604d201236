#pragma once
// The entry to a test case file: header and version check, then the parser of that version.

#include <memory>
#include <vector>

#include "diagnostics/source.h"
#include "models/test_case_document.h"
#include "support/error.h"
#include "yaml/node.h"

namespace tamso::models::testcases {

using diagnostics::DiagnosticSource;

/// Checks the first of `documents` (read from the text of `source`) for a root mapping holding
/// "tamso-testcase-file" with a version "v" + a semantic version of major 1, and parses it.
/// Further documents are ignored with a warning. Fails with "Contents was empty" when there is no
/// document, otherwise with a rendered report over `source`.
Result<std::unique_ptr<TestCaseDocument>> parse_test_case_file(const DiagnosticSource& source,
                                                               const std::vector<yaml::Node>& documents);

/// Reads the text of `source` as YAML and parses it with parse_test_case_file. Text that is not
/// YAML fails with a report labelled where reading stopped.
Result<std::unique_ptr<TestCaseDocument>> load_test_case(const DiagnosticSource& source);

}  // namespace tamso::models::testcases
