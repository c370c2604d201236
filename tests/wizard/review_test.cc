// The Review hub's keys, the run's life (its id, abort, errors), the results panel's rules and the
// closing screens, on the in-memory backend.

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "tui/terminal.h"
#include "tui/test_backend.h"
#include "wizard/closing_screens.h"
#include "wizard/review_screen.h"

namespace tamso::wizard {
namespace {

using testing::ch;
using testing::key;
using testing::make_app;
using testing::recording_services;
using testing::Recorder;
using tui::KeyCode;

// Sets the failed count on its own and leaves the other statistics at their defaults. The outcomes
// are not looked at, so `with_results(1)` below is a failed run made up of OK operations.
std::shared_ptr<const verifier::VerificationRun> run_of(
    std::vector<std::pair<std::string, std::vector<verifier::OperationResult>>> cases, std::uint64_t failed) {
  verifier::VerificationRun run;
  for (auto& [name, results] : cases) run.results.add(name, std::move(results));
  run.stats.testcases_failed = failed;
  return std::make_shared<const verifier::VerificationRun>(std::move(run));
}

// The outcome defaults to OK, so a test spells out only the operations that matter to it.
verifier::OperationResult op(std::string name, verifier::OperationOutcome outcome = verifier::OperationOutcome::ok()) {
  return {.operation = std::move(name), .target = "api:x", .result = std::move(outcome)};
}

// Gives four result rows, numbered 0 to 3. They are added in reverse order, b before a and y
// before x, so that code relying on insertion order would show.
ReviewState with_results(std::uint64_t failed) {
  return ReviewState{.draft = {.server_url = "http://127.0.0.1:1"},
                     .testcase_path = "tests/x.testcase.yaml",
                     .results = run_of({{"b", {op("y"), op("x")}}, {"a", {op("y"), op("x")}}}, failed)};
}

// The four fields that the keys may change, gathered so that one comparison covers them and a move
// that disturbs a field it should leave alone is caught.
struct Position {
  ReviewArea area;
  ReviewEntry item;
  std::size_t result_row, ai_item;
  bool operator==(const Position&) const = default;
};

// The step list (S), the results table (R) and the AI Assist menu (M).
constexpr ReviewArea S = ReviewArea::Steps, R = ReviewArea::Results, M = ReviewArea::AiAssist;
using E = ReviewEntry;

// Each row starts from a full position, presses one key and compares the full position after it.
TEST(ReviewKeys, MovingBetweenAndWithinTheThreeAreas) {
  struct Case {
    const char* name;
    // Decides whether there is a results area at all. Without results the sideways keys skip it
    // and the step list has no next-steps entry.
    bool results;
    // Used only with results; a value above 0 gives the menu its second entry.
    std::uint64_t failed;
    Position from;
    KeyCode key;
    Position to;
  };
  // Left and BackTab go from steps to results to menu and back to the steps; Right and Tab go the
  // other way. Entering the results resets the row to 0 (3 becomes 0 in the first case), and
  // entering the menu resets its entry, while the step entry is kept. Up and Down run through the
  // steps and the menu as one column, but stay inside the results.
  const Case cases[] = {
      {"Left from the steps to the results", true, 0, {S, E::Params, 3, 1}, KeyCode::Left, {R, E::Params, 0, 1}},
      {"Left from the steps, no results: the menu", false, 0, {S, E::Params, 0, 1}, KeyCode::Left, {M, E::Params, 0, 0}},
      {"BackTab from the results to the menu", true, 0, {R, E::Run, 2, 0}, KeyCode::BackTab, {M, E::Run, 2, 0}},
      {"Left from the menu to the steps", true, 0, {M, E::Endpoint, 0, 0}, KeyCode::Left, {S, E::Endpoint, 0, 0}},
      {"Right from the steps to the menu", true, 1, {S, E::Run, 0, 1}, KeyCode::Right, {M, E::Run, 0, 0}},
      {"Tab from the results to the steps", true, 0, {R, E::Plugins, 1, 0}, KeyCode::Tab, {S, E::Plugins, 1, 0}},
      {"Right from the menu to the results", true, 0, {M, E::Run, 2, 0}, KeyCode::Right, {R, E::Run, 0, 0}},
      {"Right from the menu, no results: the steps", false, 0, {M, E::Run, 0, 0}, KeyCode::Right, {S, E::Run, 0, 0}},
      {"Up stops at the first step", false, 0, {S, E::Run, 0, 0}, KeyCode::Up, {S, E::Run, 0, 0}},
      {"Down past the server entry: the menu", false, 0, {S, E::Server, 0, 0}, KeyCode::Down, {M, E::Server, 0, 0}},
      {"Down to the next-steps entry with results", true, 0, {S, E::Server, 0, 0}, KeyCode::Down, {S, E::Continue, 0, 0}},
      {"Down past the next-steps entry", true, 0, {S, E::Continue, 0, 0}, KeyCode::Down, {M, E::Continue, 0, 0}},
      {"Up from the first menu entry: the last step", true, 0, {M, E::Endpoint, 0, 0}, KeyCode::Up, {S, E::Continue, 0, 0}},
      {"Up from the first menu entry, no results", false, 0, {M, E::Endpoint, 0, 0}, KeyCode::Up, {S, E::Server, 0, 0}},
      {"Down in the results stops at the last row", true, 0, {R, E::Run, 3, 0}, KeyCode::Down, {R, E::Run, 3, 0}},
      {"Down in the results", true, 0, {R, E::Run, 1, 0}, KeyCode::Down, {R, E::Run, 2, 0}},
      {"Down in a one-entry menu", true, 0, {M, E::Run, 0, 0}, KeyCode::Down, {M, E::Run, 0, 0}},
      {"Down in the two-entry menu of a failed run", true, 1, {M, E::Run, 0, 0}, KeyCode::Down, {M, E::Run, 0, 1}},
  };
  for (const Case& c : cases) {
    App app = make_app();
    ReviewState r = c.results ? with_results(c.failed) : ReviewState{};
    // The start position is written straight into the state, so a case does not depend on other
    // keys having worked.
    r.area = c.from.area;
    r.item = c.from.item;
    r.result_row = c.from.result_row;
    r.ai_item = c.from.ai_item;
    // A notice is planted in every case, including those where the key moves nothing, such as Up
    // on the first step.
    r.status_message = std::pair{std::string("Copied"), Instant{}};
    app.screen = r;
    app.handle_key(key(c.key));
    const auto& after = std::get<ReviewState>(app.screen);
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_EQ((Position{after.area, after.item, after.result_row, after.ai_item}), c.to) << c.name;
    EXPECT_FALSE(after.status_message) << c.name << ": any key clears the notice";
  }
}

TEST(ReviewKeys, EditEntriesOpenTheStepPrefilledAndMarkTheEdit) {
  // The responses are listed as 404, then 200, so the index expected below tells sorted order from
  // list order.
  init::Endpoint get{.method = "GET", .path = "/pets", .operation_id = "listPets",
                     .responses = {{.status = "404"}, {.status = "200"}}};
  // `get` is the second endpoint of the list, so index 1 is right and a selection left at 0 would
  // be noticed.
  ReviewState base{.draft = {.spec_path = "api.yaml", .endpoints = {init::Endpoint{.operation_id = "other"}, get},
                             .endpoint = get, .expected_response = {.status = "404"}, .body = "{}",
                             .plugins = {{.name = "oas"}}, .server_url = "http://127.0.0.1:5"}};
  auto r = std::make_shared<Recorder>();
  Services services = recording_services(r);
  // Replaces the recording service's port probe with one that notes its call, so the test can see
  // that opening the server step starts a probe.
  services.probe_ports = [r](AppEventSender) { r->calls.push_back("probe"); };
  // The four entries that edit a step. The remaining ones, `Run` and `Continue`, are left out
  // because they lead to other screens.
  for (const ReviewEntry item : {E::Endpoint, E::Params, E::Plugins, E::Server}) {
    // A new app for each entry, so the history length of 1 checked below comes from this Enter
    // alone.
    App app = make_app(services);
    base.item = item;
    app.screen = base;
    app.handle_key(key(KeyCode::Enter));
    EXPECT_TRUE(app.editing_from_review);
    ASSERT_EQ(app.history.size(), 1u);
    // The Review is put on the history, so going back from the step can return to it.
    EXPECT_TRUE(std::holds_alternative<ReviewState>(app.history.back()));
    if (item == E::Endpoint) {
      const auto& s = std::get<EndpointSelectState>(app.screen);
      EXPECT_EQ(s.selected, 1u);
      EXPECT_EQ(s.response_selected, 1u);  // 200 sorts before 404
    } else if (item == E::Params) {
      // The endpoint has no parameters and the draft holds a body, and the step opens on the body
      // panel.
      EXPECT_EQ(std::get<ParamInputState>(app.screen).panel, ParamPanel::Body);
    } else if (item == E::Plugins) {
      EXPECT_EQ(std::get<PluginConfigState>(app.screen).previous_selection, std::vector<std::string>{"oas"});
    } else {
      const auto& s = std::get<ServerConfigState>(app.screen);
      EXPECT_EQ(s.draft.server_url, "http://127.0.0.1:5");
      EXPECT_EQ(s.cursor, 18u);
      EXPECT_EQ(r->calls.back(), "probe");
    }
  }
}

// A generator that writes nothing and starts the run, or fails like a write error.
struct FakeRun {
  bool fail = false;
  // The run ids in the order in which the app handed them out.
  std::vector<std::uint64_t> started;
  // The functions capture `this`, so the FakeRun must outlive the app that holds them. The tests
  // declare it first, and it is therefore destroyed last.
  Services services() {
    Services s;
    s.generate_test_case = [this](const init::GenerationRequest&) -> init::GenerationOutcome {
      if (fail) {
        return init::GenerationError{"Test Write Failed", "Could not write test case file to disk.",
                                     "Check that you have write permissions in the current directory.", true};
      }
      return init::GeneratedTestCase{"./tests/listPets.testcase.yaml", web::Url::parse("http://127.0.0.1:5").value(),
                                     {"Generated test case: ./tests/listPets.testcase.yaml"}, nullptr};
    };
    // Notes the id and does no work. No event comes back by itself; the tests pass the end of the
    // run to `handle_background_results` with an id of their choice.
    s.execute_test = [this](std::filesystem::path, web::Url, std::uint64_t id, AppEventSender,
                            std::shared_ptr<const verifier::GivenEnvironment>) {
      started.push_back(id);
      // There is no task to hand over, so the app must be able to abort a run that has no handle.
      return std::optional<TaskHandle>();
    };
    return s;
  }
};

// The ids tell the runs apart: Esc ends run 1, Enter starts run 2, and events that still carry id
// 1 must then change nothing.
TEST(RunLife, AnAbortedRunsLateResultIsNotTheNextRunsResult) {
  FakeRun fake;
  App app = make_app(fake.services());
  app.screen = ReviewState{.draft = {.server_url = "http://127.0.0.1:5"}};
  app.handle_key(key(KeyCode::Enter));
  // A reference into `app.screen`; it must not be used after the next key, which puts another
  // state in its place.
  const auto& running = std::get<TestExecutionState>(app.screen);
  EXPECT_EQ(running.testcase_path, "./tests/listPets.testcase.yaml");
  EXPECT_EQ(running.status.kind, ExecutionStatus::Kind::Executing);
  EXPECT_EQ(running.progress, 0.5);
  app.handle_key(key(KeyCode::Esc));  // abort: back to the Review
  ASSERT_TRUE(std::holds_alternative<ReviewState>(app.screen));
  app.handle_key(key(KeyCode::Enter));  // the second run
  ASSERT_EQ(fake.started, (std::vector<std::uint64_t>{1, 2}));

  // The late result is a failed one and the real result a clean one, so the two cannot be mixed up
  // at the end.
  verifier::VerificationRun failed;
  failed.stats.testcases_failed = 1;
  app.handle_background_results(AppEvent::ExecutionFinished{failed, 1});
  // An error with the old id is dropped as well; otherwise it would put an error screen over run
  // 2.
  app.handle_background_results(AppEvent::Error{"late failure", 1});
  ASSERT_TRUE(std::holds_alternative<TestExecutionState>(app.screen)) << "the first run's result is dropped";
  // The id matches the current run, so this result is taken and the app goes to the Review.
  app.handle_background_results(AppEvent::ExecutionFinished{verifier::VerificationRun{}, 2});
  const auto& review = std::get<ReviewState>(app.screen);
  // Run 1 reported one failed test case. Had its result been kept, this would be true.
  EXPECT_FALSE(results_failed(review.results));
  EXPECT_EQ(review.testcase_path, "./tests/listPets.testcase.yaml");
  // Starting, aborting and finishing a run leave no entry behind, so going back cannot lead to a
  // finished execution screen.
  EXPECT_TRUE(app.history.empty());
}

// The error screen comes first, Esc uncovers the ended execution screen, and a second Esc leads
// back to the Review.
TEST(RunLife, ARunErrorEndsTheExecutionScreen) {
  FakeRun fake;
  App app = make_app(fake.services());
  app.screen = ReviewState{.draft = {.server_url = "http://127.0.0.1:5"}};
  app.handle_key(key(KeyCode::Enter));
  app.handle_background_results(AppEvent::Error{"Test execution failed.\n\nmore", 1});
  ASSERT_TRUE(std::holds_alternative<ErrorInfo>(app.screen));
  app.handle_key(key(KeyCode::Esc));
  const auto& ended = std::get<TestExecutionState>(app.screen);
  EXPECT_EQ(ended.status.kind, ExecutionStatus::Kind::Failed);
  // The status keeps the first line of the error, up to the first line break; the blank line and
  // "more" are cut.
  EXPECT_EQ(ended.status.message, "Test execution failed.");
  // Set to 0 so that the tick on the next line would show if it moved the spinner.
  app.spinner_frame = 0;
  app.tick(tui::Rect{0, 0, 80, 24});
  tui::TestBackend backend(80, 24);
  auto terminal = tui::Terminal::create(backend).value();
  // Draws this one screen straight into the frame instead of going through the app.
  ASSERT_TRUE(terminal.draw([&](tui::Frame& f) { render_test_execution(f, f.area(), ended, app.spinner_frame); }));
  EXPECT_EQ(app.spinner_frame, 0u) << "no spinner for a finished run";
  app.handle_key(key(KeyCode::Esc));
  EXPECT_TRUE(std::holds_alternative<ReviewState>(app.screen));
}

// Generation fails before a run is started, so the app must show the error and keep neither a
// pending run nor a history entry.
TEST(RunLife, AFailedGenerationShowsItsDetailsAndRetryReturnsToReview) {
  FakeRun fake{.fail = true};
  App app = make_app(fake.services());
  app.screen = ReviewState{.draft = {.server_url = "http://127.0.0.1:5"}};
  app.handle_key(key(KeyCode::Enter));
  const ErrorInfo error = std::get<ErrorInfo>(app.screen);
  EXPECT_FALSE(app.pending_run);
  EXPECT_TRUE(app.history.empty());
  tui::TestBackend backend(80, 24);
  auto terminal = tui::Terminal::create(backend).value();
  ASSERT_TRUE(terminal.draw([&](tui::Frame& f) { app.draw(f); }));
  std::string text;
  // The rows are joined into one text, so a search does not depend on where the layout puts a
  // line.
  for (const auto& line : backend.lines()) text += line + "\n";
  EXPECT_NE(text.find("✗ Test Write Failed"), std::string::npos) << text;
  EXPECT_NE(text.find("Check that you have write permissions"), std::string::npos) << text;
  EXPECT_NE(text.find(" r  Retry "), std::string::npos) << text;
  app.handle_key(ch(U'r'));
  // Retry does not generate again by itself. The fake still fails, so a new attempt would have
  // ended on the error screen.
  EXPECT_TRUE(std::holds_alternative<ReviewState>(app.screen));
}

// There are two ways to the completion screen: the next-steps entry after a passing run, and the
// prompt menu after a failed one. Esc must lead back to the same Review from both.
TEST(Completion, BackKeepsTheResultsAndThePromptFilesContext) {
  auto r = std::make_shared<Recorder>();
  for (const bool through_prompt : {false, true}) {
    App app = make_app(recording_services(r));
    ReviewState review = with_results(through_prompt ? 1 : 0);
    review.area = through_prompt ? ReviewArea::AiAssist : ReviewArea::Steps;
    review.item = ReviewEntry::Continue;
    // An older history entry lies below the Review. If Enter did not save the Review, Esc would
    // land on this server step and the `std::get` below would throw.
    app.history.push_back(ServerConfigState{});
    app.screen = review;
    app.handle_key(key(KeyCode::Enter));
    const auto& done = std::get<CompletionState>(app.screen);
    // Follows the failed count: 0 on the first way, 1 on the second.
    EXPECT_EQ(done.all_passed, !through_prompt);
    app.handle_key(key(KeyCode::Esc));
    const auto& back = std::get<ReviewState>(app.screen);
    EXPECT_EQ(back.testcase_path, "tests/x.testcase.yaml") << through_prompt;
    EXPECT_NE(back.results, nullptr);
  }
  // The loop ends with the prompt way, so the last copy is its prompt, and it names the test case
  // file of the run.
  EXPECT_NE(r->copies.back().find("tests/x.testcase.yaml"), std::string::npos);
}

// The state has no results, so Enter must stay on the Review in both rounds; `std::get` would
// throw on any other screen.
TEST(ReviewPrompt, NoticeAndEventOnlyWhenTheCopyWorkedAndNavigationOnlyForFailedRuns) {
  for (const bool copied : {true, false}) {
    int events = 0;
    Services s;
    // The return value stands for whether a clipboard took the text, which decides about both the
    // notice and the event.
    s.copy_to_clipboard = [copied](std::string) { return copied; };
    s.send_usage_event = [&](analytics::Event, bool) { ++events; };
    App app = make_app(std::move(s));
    app.screen = ReviewState{.area = ReviewArea::AiAssist};
    app.handle_key(key(KeyCode::Enter));
    const auto& review = std::get<ReviewState>(app.screen);
    EXPECT_EQ(review.status_message.has_value(), copied);
    if (copied) EXPECT_EQ(review.status_message->first, "Copied: Test generation prompt");
    EXPECT_EQ(events, copied ? 1 : 0);  // the event counts prompts that reached a clipboard
  }
}

TEST(ResultRows, SortedByTestCaseThenOperation) {
  // "ab" is added last but belongs between "a" and "b", so the expected order cannot come from
  // insertion or from grouping by length.
  const auto run = run_of({{"b", {op("y"), op("x")}}, {"a", {op("y"), op("x")}}, {"ab", {op("a")}}}, 0);
  std::vector<std::string> order;
  for (const ResultRow& row : sorted_result_rows(run)) order.push_back(*row.testcase + "/" + row.result->operation);
  EXPECT_EQ(order, (std::vector<std::string>{"a/x", "a/y", "ab/a", "b/x", "b/y"}));
  // The count is of operations, not test cases: 2 + 2 + 1.
  EXPECT_EQ(result_count(run), 5u);
}

TEST(ResultsText, DurationsWrappingAndErrorEntries) {
  using namespace std::chrono;
  // Below a second whole milliseconds are shown, below a minute seconds with three decimals, and
  // from 60 s on minutes and seconds. 1005 ms must keep its zeros as "1.005s", and a full minute
  // still shows "0s".
  const std::pair<nanoseconds, std::string> durations[] = {
      {milliseconds(250), "250ms"}, {milliseconds(12034), "12.034s"}, {seconds(125), "2m 5s"},
      {seconds(60), "1m 0s"},       {nanoseconds(0), "0ms"},          {milliseconds(1005), "1.005s"}};
  for (const auto& [d, text] : durations) EXPECT_EQ(duration_text(d), text) << text;

  struct Wrap {
    std::string text;
    std::size_t width, indent;
    std::vector<std::string> lines;
  };
  // The indent goes on continuation lines, not on the first, and counts towards the width. At
  // width 9, "one two" has 7 columns and " three" would make 13, so it moves down; "  three" has 7
  // and " four" would make 12. A word longer than the width stays whole, width 0 turns wrapping
  // off, and text without words comes back unchanged.
  const Wrap wraps[] = {
      {"short", 10, 2, {"short"}},
      {"anything at all", 0, 2, {"anything at all"}},
      {"one two three four", 9, 2, {"one two", "  three", "  four"}},
      {"averyveryverylongword x", 5, 1, {"averyveryverylongword", " x"}},
      {"a\u00a0 \tb", 2, 0, {"a", "b"}},  // split at Unicode white space
      {"       ", 3, 0, {"       "}},
  };
  for (const Wrap& w : wraps) EXPECT_EQ(wrap_words(w.text, w.width, w.indent), w.lines) << w.text;

  // An error may be a map with a location and a text, or a plain string. The location becomes part
  // of the heading, before the arrow.
  models::DataMap with_location{{"location", models::DataValue::string("body.id")},
                                {"error", models::DataValue::string("expected integer")}};
  EXPECT_EQ(error_item_text(0, models::DataValue::map(with_location)),
            (std::pair<std::string, std::string>{"    1) body.id → ", "expected integer"}));
  // The index counts from 0 and the label from 1, so index 2 is shown as "3)".
  EXPECT_EQ(error_item_text(2, models::DataValue::string("plain")), (std::pair<std::string, std::string>{"    3) ", "plain"}));
  // A map without an "error" entry still gets a text, so the list shows no empty item.
  EXPECT_EQ(error_item_text(0, models::DataValue::map({})).second, "Unknown error");
}

// The detail depends on three things at once: the focus on the results area, the selected row in
// sorted order, and that row being in error.
TEST(ResultsPanel, FailureDetailOfTheSelectedFailedRow) {
  ReviewState review = with_results(1);
  verifier::OperationResult failed = op("get", verifier::OperationOutcome::error("status 500, expected 200"));
  review.results = run_of({{"pets", {op("list"), failed}}}, 1);
  review.area = ReviewArea::Results;
  review.result_row = 1;  // list, then get? sorted: get, list
  EXPECT_TRUE(failure_detail_lines(review, 40).empty()) << "the OK row has no detail";
  review.result_row = 0;
  const auto lines = failure_detail_lines(review, 40);
  // Stops the test here if lines are missing, because the checks below index up to 3.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].plain(), "Testcase:  pets");
  EXPECT_EQ(lines[1].plain(), "Operation: get");
  EXPECT_EQ(lines[3].plain(), "  status 500, expected 200");
  // The failed row is still selected, but the focus has left the results, so the detail goes away.
  review.area = ReviewArea::Steps;
  EXPECT_TRUE(failure_detail_lines(review, 40).empty());

  // A narrow panel: continuation lines start with twice the header's length in spaces.
  review.area = ReviewArea::Results;
  review.results = run_of({{"pets", {op("get", verifier::OperationOutcome::error("one two three four five"))}}}, 1);
  // At width 12, "  one two" has 9 columns and " three" would make 15, so "three" opens a
  // continuation line with four spaces.
  const auto narrow = failure_detail_lines(review, 12);
  ASSERT_GE(narrow.size(), 5u);
  EXPECT_EQ(narrow[3].plain(), "  one two");
  EXPECT_EQ(narrow[4].plain(), "    three");
}

TEST(ExecutionScreen, ProgressBarAndTheOutputFollowingTheEnd) {
  // Values outside 0 to 1 are held to the ends. Fractions are cut, not rounded: 0.999 gives 49.95
  // cells and 99.9 percent, shown as 49 and 99%, so a full bar means the run is done.
  const std::tuple<double, std::size_t, std::string> bars[] = {
      {0.5, 25, "50%"}, {1.0, 50, "100%"}, {1.7, 50, "100%"}, {-0.2, 0, "0%"}, {0.999, 49, "99%"}};
  for (const auto& [p, filled, percent] : bars) {
    std::string expected = "[";
    for (std::size_t i = 0; i < 50; ++i) expected += i < filled ? "█" : "░";
    EXPECT_EQ(progress_bar(p), expected + "]") << p;
    EXPECT_EQ(progress_percent(p), percent) << p;
  }
  std::vector<std::string> log;
  for (int i = 0; i < 40; ++i) log.push_back("line " + std::to_string(i));
  EXPECT_EQ(visible_log(log, 3), (std::vector<std::string>{"line 37", "line 38", "line 39"}));
  // A log shorter than the room is returned as it is, without filler lines.
  EXPECT_EQ(visible_log({"a"}, 3), std::vector<std::string>{"a"});
  // CRLF and LF both end a line, and the final line break does not add an empty one.
  EXPECT_EQ(message_lines("a\r\nb\nc\n"), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace tamso::wizard

namespace tamso::wizard {
namespace {

// Draws the whole app, not just the results panel, so the layout around the panel is part of the
// result. The caller picks the height, which decides how much room the table and the detail box
// share.
std::string drawn_review(const ReviewState& review, std::uint16_t height) {
  App app = testing::make_app();
  app.screen = review;
  tui::TestBackend backend(100, height);
  auto terminal = tui::Terminal::create(backend).value();
  // EXPECT and not ASSERT, because this function returns a value and the fatal macros need a void
  // one.
  EXPECT_TRUE(terminal.draw([&](tui::Frame& f) { app.draw(f); }));
  std::string text;
  for (const auto& line : backend.lines()) text += line + "\n";
  return text;
}

TEST(ResultsPanel, TableRowsAndTheDetailBoxBelowThem) {
  ReviewState review = with_results(1);
  review.results = run_of({{"pets", {op("list"), op("get", verifier::OperationOutcome::error("boom"))}}}, 1);
  // Drawn first with the focus elsewhere: both rows have to be visible without the detail box
  // being asked for.
  std::string text = drawn_review(review, 40);
  EXPECT_NE(text.find("pets"), std::string::npos) << text;
  EXPECT_NE(text.find("FAILED"), std::string::npos) << text;
  EXPECT_NE(text.find("OK"), std::string::npos) << text;
  review.area = ReviewArea::Results;
  text = drawn_review(review, 40);
  EXPECT_NE(text.find("FAILED"), std::string::npos) << text;
  EXPECT_NE(text.find("Failure Detail"), std::string::npos) << text;
  // The text runs from top to bottom, so a smaller offset means a higher row.
  EXPECT_LT(text.find("FAILED"), text.find("Failure Detail")) << text;
  EXPECT_NE(text.find("  boom"), std::string::npos) << text;

  // A detail of several wrapped lines keeps its own box below the table's rows.
  review.results = run_of({{"Get one pet", {op("getPet", verifier::OperationOutcome::error(std::string(150, 'e') + " end"))}}}, 1);
  text = drawn_review(review, 40);
  EXPECT_NE(text.find("Get one pet"), std::string::npos) << text;
  EXPECT_NE(text.find("Testcase:  Get one pet"), std::string::npos) << text;
  EXPECT_LT(text.find("FAILED"), text.find("Failure Detail")) << text;
}

}  // namespace
}  // namespace tamso::wizard
