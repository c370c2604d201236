#pragma once
// The counts of a verification run. The engine counts; this record only carries them.

#include <cstdint>

namespace tamso::verifier {

/// Seven counts; the order of the fields is also their order in the results file.
struct VerificationStats {
  std::uint64_t testcases = 0;
  std::uint64_t testcases_passed = 0;  ///< test cases none of whose operations failed
  std::uint64_t testcases_failed = 0;
  std::uint64_t operations = 0;  ///< every operation once, whether it passed, failed or was skipped
  std::uint64_t operations_passed = 0;
  std::uint64_t operations_failed = 0;
  std::uint64_t operations_skipped = 0;  ///< operations an operation filter excluded

  bool operator==(const VerificationStats&) const = default;
};

}  // namespace tamso::verifier
