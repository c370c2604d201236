#pragma once
// The record of one run as the results file holds it.

#include <string>
#include <utility>
#include <vector>

#include "models/data_value.h"
#include "verifier/verification_stats.h"

namespace tamso::verifier {

/// Test case name to its operation results as data values, in the order written or read.
using OperationsByTestCase = std::vector<std::pair<std::string, models::DataList>>;

struct Output {
  std::string timestamp;  ///< RFC 3339 local time of writing, whole seconds
  VerificationStats suite;
  OperationsByTestCase operations;
  std::vector<std::string> testcases;  ///< test case file paths, absolute where they could be resolved
  std::string version;                 ///< of the program that ran; empty when an older file had none

  bool operator==(const Output&) const = default;
};

}  // namespace tamso::verifier
