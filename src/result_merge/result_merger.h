#pragma once
// Combining the results files of separate runs into one set of results, as if one run had made
// them: runs in time order, one surviving result per operation, the counts made again, and the
// test case files the runs name loaded for the bundle.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "models/data_value.h"
#include "result_merge/run_time.h"
#include "support/error.h"
#include "verifier/loaded_test_case.h"
#include "verifier/operation_result.h"
#include "verifier/output.h"
#include "verifier/run_results.h"
#include "verifier/verification_stats.h"

namespace tamso::result_merge {

/// Fires a lifecycle event; whatever the listeners answer is dropped.
using EventFirer = std::function<void(std::string_view name, const models::DataValue& data)>;

/// The combined runs, ready for the bundle.
struct Combination {
  std::vector<verifier::LoadedTestCase> test_cases;  ///< one per named file, in byte order of the names
  verifier::RunResults results;  ///< test case key to its surviving results, in the order first run
  verifier::VerificationStats stats;  ///< counted from `results`; the runs' own counts play no part
  nlohmann::json namespace_map;
};

/// What was written, and the results it holds.
struct GeneratedResults {
  std::filesystem::path bundle;
  verifier::RunResults results;
};

/// Folds runs in one at a time, so that only the surviving results are held, never every run's.
/// Runs are ordered by their time stamps (compare_run_times); runs with equivalent time stamps keep
/// the order in which they were added. Per test case key and operation, the result of the latest
/// run survives unless it was Skipped (then the earlier one stays).
class ResultMerger {
 public:
  /// Reads every operation result value of `run` now; a value that cannot be read is remembered
  /// and fails combine(), which reports the one that comes first in run order.
  void add_run(const verifier::Output& run);

  std::size_t run_count() const { return runs_.size(); }

  /// Loads each named test case file (relative names against the working directory) and fires
  /// "testcase:loaded" for it; then the first unreadable result value, if any, fails. Warns when
  /// one test case key holds results of different test case files. The results move out.
  Result<Combination> combine(const EventFirer& fire) &&;

 private:
  struct Position {
    std::uint32_t run = 0;
    std::uint32_t key = 0;    ///< the test case key's place in its run
    std::uint32_t value = 0;  ///< the value's place in its key's list
  };
  struct Pick {
    Position at;
    verifier::OperationResult result;
  };
  /// One operation's survivor so far: the latest result that was not Skipped or, while there is
  /// none, the earliest Skipped one.
  struct Slot {
    Position first_seen;
    Pick kept;
  };
  struct KeyEntry {
    std::string key;
    Position first_seen;
    std::vector<Slot> slots;
    std::unordered_map<std::string, std::uint32_t> slot_of;  ///< operation text to its slot
    std::vector<std::uint32_t> file_lists;                   ///< the distinct test case file lists of its runs
  };
  struct Run {
    RunTime time;
    std::uint32_t file_list = 0;
  };

  bool before(const Position& a, const Position& b) const;
  KeyEntry& entry_for(const std::string& key, const Position& at);
  void add_value(KeyEntry& entry, const models::DataValue& value, const Position& at);
  void warn_about_shared_keys(const std::vector<verifier::LoadedTestCase>& test_cases) const;
  verifier::RunResults take_surviving_results();

  std::vector<Run> runs_;
  std::vector<std::vector<std::string>> file_lists_;
  std::map<std::vector<std::string>, std::uint32_t> file_list_ids_;
  std::set<std::string> test_case_names_;
  std::vector<KeyEntry> keys_;
  std::unordered_map<std::string, std::uint32_t> key_of_;
  std::optional<std::pair<Position, Error>> first_error_;
};

/// The counts of combined results: a test case fails with at least one Error result and passes
/// otherwise, also when it has no result or only Skipped ones.
verifier::VerificationStats count_results(const verifier::RunResults& results);

/// Combines the runs folded into `merger` and writes the bundle under `output_dir` with `version`.
/// No bundle is written when anything before it fails.
Result<GeneratedResults> generator_main(const std::filesystem::path& output_dir, ResultMerger merger,
                                        const EventFirer& fire, std::string_view version);

/// The same over `runs`, given in the order the directory listing gave their files.
Result<GeneratedResults> generator_main(const std::filesystem::path& output_dir, std::span<const verifier::Output> runs,
                                        const EventFirer& fire, std::string_view version);

}  // namespace tamso::result_merge
