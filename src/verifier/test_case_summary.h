#pragma once
// The per-test-case summary that goes with the "testcase:finished" event.

#include <chrono>
#include <cstdint>

#include "verifier/local_time.h"

namespace tamso::verifier {

struct TestCaseSummary {
  std::chrono::nanoseconds execution_time{0};
  std::uint64_t operations = 0;
  std::uint64_t operations_passed = 0;
  std::uint64_t operations_failed = 0;
  std::uint64_t operations_skipped = 0;
  LocalTime started_at;  ///< when the test case started, with the local offset
};

}  // namespace tamso::verifier
