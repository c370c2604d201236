#pragma once
// The results the result benchmarks write: test cases of operations, one failure in ten with
// details the size a validation error usually has.

#include <fmt/format.h>

#include <string>
#include <utility>
#include <vector>

#include "verifier/run_results.h"

namespace tamso::bench {

struct SampleResults {
  int test_cases = 10;
  int operations_per_test_case = 10;
  std::string key_prefix;  ///< written before "Test case N"
  /// Failures also carry the captured exchange, its status and its time, as a run writes them.
  bool with_exchange = false;
};

inline verifier::RunResults make_sample_results(const SampleResults& shape) {
  using models::DataValue;
  verifier::RunResults results;
  for (int t = 0; t < shape.test_cases; ++t) {
    std::vector<verifier::OperationResult> list;
    for (int o = 0; o < shape.operations_per_test_case; ++o) {
      verifier::OperationResult result{fmt::format("operation-{}", o), fmt::format("petstore:getPet{}", o),
                                       std::nullopt, verifier::OperationOutcome::ok(), std::nullopt};
      if (o % 10 == 0) {
        result.result = verifier::OperationOutcome::error("Response did not match the expected schema");
        models::DataMap details{{"custom validation", DataValue::list({DataValue::string("$status -> expected 200, got 404"),
                                                                      DataValue::string("$body.id -> missing")})}};
        if (shape.with_exchange) {
          result.output = fmt::format("GET /pets/{} -> 404\ncontent-type: application/json\n\n{{\"code\": 404}}\n", o);
          details.emplace("statusCode", DataValue::integer(404));
          details.emplace("elapsed", DataValue::real(0.25 + o));
        }
        result.details = DataValue::map(std::move(details));
      }
      list.push_back(std::move(result));
    }
    results.add(fmt::format("{}Test case {}", shape.key_prefix, t), std::move(list));
  }
  return results;
}

}  // namespace tamso::bench
