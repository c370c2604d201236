#pragma once
// Everything of the run's results and reports.

#include "verifier/console_report.h"         // IWYU pragma: export
#include "verifier/core_test_case_format.h"  // IWYU pragma: export
#include "verifier/form_data.h"              // IWYU pragma: export
#include "verifier/loaded_test_case.h"       // IWYU pragma: export
#include "verifier/local_time.h"             // IWYU pragma: export
#include "verifier/operation_result.h"       // IWYU pragma: export
#include "verifier/output.h"                 // IWYU pragma: export
#include "verifier/result_bundle.h"          // IWYU pragma: export
#include "verifier/result_values.h"          // IWYU pragma: export
#include "verifier/results_file.h"           // IWYU pragma: export
#include "verifier/run_helpers.h"            // IWYU pragma: export
#include "verifier/run_results.h"            // IWYU pragma: export
#include "verifier/test_case_summary.h"      // IWYU pragma: export
#include "verifier/text_lists.h"             // IWYU pragma: export
#include "verifier/verification_stats.h"     // IWYU pragma: export
