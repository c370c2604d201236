#pragma once
// The text of the test case and data set files tamso-init writes.

#include <string>

#include "init/dataset_document.h"
#include "models/test_case_document.h"
#include "support/error.h"

namespace tamso::init {

/// The test case file text: "tamso-testcase-file: v1", then title, sources, plugins, global and
/// operations in that order, maps of data values in byte order of their keys. Fails only for a
/// source path that is not valid UTF-8 ("path contains invalid UTF-8 characters").
Result<std::string> test_case_to_yaml(const models::V1TestCaseDocument& document);

/// The data set file text: "tamso-dataset-file", then "datasets" with each entry's name and data.
Result<std::string> dataset_to_yaml(const DataSetDocument& document);

}  // namespace tamso::init
