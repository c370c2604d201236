/*
 * Folds runs into one surviving result per test case key and operation, then loads the named test
 * case files, counts again and writes the bundle. Runs may be added in any time order: each value
 * carries a Position, and comparing positions gives the outcome that folding in time order would
 * give. add_run does the folding, while combine checks for read errors, warns about shared keys
 * and then moves the results out, which uses the merger up. generator_main drives both and hands
 * the combination to the bundle writer.
 */
#include "result_merge/result_merger.h"

#include <algorithm>

#include "result_merge/namespace_map.h"
#include "result_merge/operation_result_reading.h"
#include "support/logger.h"
#include "support/text.h"
#include "support/try.h"
#include "verifier/result_bundle.h"
#include "verifier/result_values.h"
#include "verifier/verify_run.h"

namespace tamso::result_merge {

namespace {

constexpr std::string_view kTarget = "tamso_generate_results";

// Indexes are kept in 32 bits and the cast is unchecked, so counts must stay within that range.
std::uint32_t narrow(std::size_t n) { return static_cast<std::uint32_t>(n); }

// "suite-N": the key a run gives its N-th test case file when that file has no title.
std::optional<std::size_t> suite_position(std::string_view key) {
  constexpr std::string_view kPrefix = "suite-";
  // At most nine digits are accepted, so the largest position is 999999999 and the sum below
  // cannot overflow. "suite-12" gives 1, then 1 * 10 + 2 = 12.
  if (!key.starts_with(kPrefix) || key.size() == kPrefix.size() || key.size() > kPrefix.size() + 9) return std::nullopt;
  std::size_t position = 0;
  for (char c : key.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    position = position * 10 + static_cast<std::size_t>(c - '0');
  }
  return position;
}

// The test case file of `files` (one run's list) whose results a key holds, when that can be told:
// the run's only file, the one file titled like the key, or the untitled file of a "suite-N" key.
std::optional<std::string> file_of_key(const std::string& key, const std::vector<std::string>& files,
                                       const std::map<std::string, const verifier::LoadedTestCase*>& loaded) {
  // A run with a single file needs no title check: its keys can have come from nowhere else.
  if (files.size() == 1) return files.front();
  const auto title_of = [&](const std::string& file) {
    auto found = loaded.find(file);
    return found != loaded.end() ? found->second->document->title() : std::nullopt;
  };
  std::vector<const std::string*> titled;
  for (const auto& file : files) {
    if (title_of(file) == key) titled.push_back(&file);
  }
  // Two files with the same title leave the key ambiguous, so neither is chosen here.
  if (titled.size() == 1) return *titled.front();
  // The position counts from zero, so "suite-0" means files[0]. A titled file at that position is
  // rejected, because its results would be under its title.
  if (auto position = suite_position(key); position && *position < files.size() && !title_of(files[*position])) {
    return files[*position];
  }
  return std::nullopt;
}

std::string quoted_list(const std::set<std::string>& texts) {
  std::string joined;
  for (const auto& text : texts) joined += fmt::format("{}'{}'", joined.empty() ? "" : ", ", text);
  return joined;
}

}  // namespace

// Orders by run time, then by the order of adding, then by place within the run. Both run indexes
// must already be in runs_, which is why add_run appends the run before it adds any value.
bool ResultMerger::before(const Position& a, const Position& b) const {
  if (a.run != b.run) {
    const auto order = compare_run_times(runs_[a.run].time, runs_[b.run].time);
    if (order != 0) return order < 0;
    return a.run < b.run;
  }
  return std::pair(a.key, a.value) < std::pair(b.key, b.value);
}

void ResultMerger::add_run(const verifier::Output& run) {
  // Runs with an identical file list share one id. The size taken before the append is the index
  // the new list gets.
  const auto [list, added] = file_list_ids_.try_emplace(run.testcases, narrow(file_lists_.size()));
  if (added) file_lists_.push_back(run.testcases);
  test_case_names_.insert(run.testcases.begin(), run.testcases.end());
  runs_.push_back(Run{RunTime(run.timestamp), list->second});

  const auto run_index = narrow(runs_.size() - 1);
  for (std::size_t k = 0; k < run.operations.size(); ++k) {
    const auto& [key, values] = run.operations[k];
    KeyEntry& entry = entry_for(key, Position{run_index, narrow(k), 0});
    // Zero capacity marks an entry that has not held slots yet, so the reservation is made once,
    // from the first run that brings values for the key.
    if (entry.slots.capacity() == 0) entry.slots.reserve(values.size());
    if (std::find(entry.file_lists.begin(), entry.file_lists.end(), list->second) == entry.file_lists.end()) {
      entry.file_lists.push_back(list->second);
    }
    for (std::size_t v = 0; v < values.size(); ++v) add_value(entry, values[v], Position{run_index, narrow(k), narrow(v)});
  }
}

// The returned reference points into keys_ and is valid until the next call, which may grow the
// vector.
ResultMerger::KeyEntry& ResultMerger::entry_for(const std::string& key, const Position& at) {
  const auto [found, added] = key_of_.try_emplace(key, narrow(keys_.size()));
  if (added) {
    keys_.push_back(KeyEntry{key, at, {}, {}, {}});
    return keys_.back();
  }
  KeyEntry& entry = keys_[found->second];
  // A run added later can be earlier in time, so the first sighting may have to move back.
  if (before(at, entry.first_seen)) entry.first_seen = at;
  return entry;
}

void ResultMerger::add_value(KeyEntry& entry, const models::DataValue& value, const Position& at) {
  auto read = operation_result_from_map(value);
  if (!read) {
    // Keeps the error that is earliest in run order, not the first one met. The bad value is
    // skipped and the rest of the run is still folded in.
    if (!first_error_ || before(at, first_error_->first)) first_error_.emplace(at, std::move(read.error()));
    return;
  }
  const auto [found, added] = entry.slot_of.try_emplace(read->operation, narrow(entry.slots.size()));
  if (added) {
    entry.slots.push_back(Slot{at, Pick{at, std::move(*read)}});
    return;
  }
  Slot& slot = entry.slots[found->second];
  if (before(at, slot.first_seen)) slot.first_seen = at;
  // Folding earlier-to-later, a later result replaces the kept one unless it is Skipped; so the
  // survivor is the latest result that was not Skipped, or else the earliest Skipped one.
  const bool kept_skipped = slot.kept.result.result.is_skipped();
  // Say OK at time 1, Skipped at time 3 and Error at time 2 are added in that order. Skipped does
  // not displace OK; Error is not Skipped and is later than OK, so it replaces it. Time order
  // gives Error as well.
  const bool replaces = read->result.is_skipped() ? kept_skipped && before(at, slot.kept.at)
                                                  : kept_skipped || before(slot.kept.at, at);
  if (replaces) slot.kept = Pick{at, std::move(*read)};
}

Result<Combination> ResultMerger::combine(const EventFirer& fire) && {
  Combination combination;
  for (const std::string& name : test_case_names_) {
    log::debug("verifier::verify", "Loading file {}", text::escape_controls(name));
    // The first file that fails to load ends the call, ahead of any remembered value error. Events
    // for files loaded before it have been fired by then.
    verifier::LoadedTestCase test_case = TRY(verifier::load_named_test_case_file(std::filesystem::path(name)));
    fire("testcase:loaded", verifier::testcase_loaded_event_data(test_case));
    combination.test_cases.push_back(std::move(test_case));
  }
  if (first_error_) return std::unexpected(first_error_->second);

  // Must run before take_surviving_results, which empties keys_.
  warn_about_shared_keys(combination.test_cases);
  combination.results = take_surviving_results();
  combination.stats = count_results(combination.results);
  combination.namespace_map = build_namespace_map(combination.test_cases);
  return combination;
}

void ResultMerger::warn_about_shared_keys(const std::vector<verifier::LoadedTestCase>& test_cases) const {
  std::map<std::string, const verifier::LoadedTestCase*> loaded;
  for (const auto& test_case : test_cases) loaded.emplace(test_case.path.native(), &test_case);
  for (const KeyEntry& entry : keys_) {
    // A single distinct list means that the key's runs all named the same files, so there is
    // nothing to compare.
    if (entry.file_lists.size() < 2) continue;
    std::set<std::string> files;
    for (std::uint32_t list : entry.file_lists) {
      // A file that cannot be told is left out, so the warning needs two different files that are
      // known.
      if (auto file = file_of_key(entry.key, file_lists_[list], loaded)) files.insert(std::move(*file));
    }
    if (files.size() < 2) continue;
    log::warn(kTarget, "Test case '{}' has results of different test case files ({}); they are merged as one test case",
              text::escape_controls(entry.key), text::escape_controls(quoted_list(files)));
  }
}

// Sorts keys, and slots within each key, by first sighting, which can differ from the order of
// adding. runs_ must still be intact, since before() reads the times from it.
verifier::RunResults ResultMerger::take_surviving_results() {
  const auto by_first_seen = [&](const auto& a, const auto& b) { return before(a.first_seen, b.first_seen); };
  std::sort(keys_.begin(), keys_.end(), by_first_seen);
  // Sorting moved the entries, so the stored indexes no longer match them.
  key_of_.clear();
  verifier::RunResults results;
  for (KeyEntry& entry : keys_) {
    std::sort(entry.slots.begin(), entry.slots.end(), by_first_seen);
    std::vector<verifier::OperationResult> list;
    list.reserve(entry.slots.size());
    for (Slot& slot : entry.slots) list.push_back(std::move(slot.kept.result));
    results.add(std::move(entry.key), std::move(list));
    entry = KeyEntry{};  // released as it goes, so the results are never held twice
  }
  keys_.clear();
  return results;
}

verifier::VerificationStats count_results(const verifier::RunResults& results) {
  verifier::VerificationStats stats;
  for (const auto& entry : results) {
    ++stats.testcases;
    bool failed = false;
    for (const auto& result : entry.results) {
      ++stats.operations;
      if (result.result.is_ok()) ++stats.operations_passed;
      if (result.result.is_skipped()) ++stats.operations_skipped;
      if (result.result.is_error()) {
        ++stats.operations_failed;
        failed = true;
      }
    }
    // The conditional selects one of the two counters and the increment acts on it. A key with OK,
    // Skipped and Error adds 3 operations, one to each operation counter, and 1 failed test case.
    ++(failed ? stats.testcases_failed : stats.testcases_passed);
  }
  return stats;
}

Result<GeneratedResults> generator_main(const std::filesystem::path& output_dir, ResultMerger merger,
                                        const EventFirer& fire, std::string_view version) {
  Combination combination = TRY(std::move(merger).combine(fire));
  auto bundle = TRY(verifier::write_result_bundle(output_dir, combination.stats, combination.results,
                                                  combination.test_cases, version, combination.namespace_map));
  // The results are moved out just now because the bundle writer above still had to read them.
  return GeneratedResults{std::move(bundle), std::move(combination.results)};
}

// The order of `runs` decides just between runs with equivalent time stamps.
Result<GeneratedResults> generator_main(const std::filesystem::path& output_dir, std::span<const verifier::Output> runs,
                                        const EventFirer& fire, std::string_view version) {
  ResultMerger merger;
  for (const auto& run : runs) merger.add_run(run);
  return generator_main(output_dir, std::move(merger), fire, version);
}

}  // namespace tamso::result_merge
