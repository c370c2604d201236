// The AI prompt files written when the wizard quits: which run they describe, every placeholder
// filled, the fix prompt only after a failing run (and an old one removed after a passing run),
// write errors; and what copy-prompt prints.

#include "wizard/prompts.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app_fixture.h"
#include "auth/temp_dir.h"

namespace tamso::wizard {
namespace {

namespace fs = std::filesystem;
using testing::ctrl;
using testing::make_app;
using verifier::OperationOutcome;
using verifier::OperationResult;

// Binary mode keeps the bytes as written, so comparisons are exact. A file that cannot be opened
// reads as an empty string, and a later search for text in it then fails the test.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Counts matches that do not overlap: after a hit the search goes on past its end, so "aa" is
// found once in "aaa". `part` must not be empty, since the search would then stay on the same
// spot.
std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The target is a fixed filler; the checks here tell operations apart by name and outcome.
OperationResult op(std::string name, OperationOutcome outcome) {
  return OperationResult{.operation = std::move(name), .target = "api:op", .result = std::move(outcome)};
}

// `failed` is taken as given and not counted from the outcomes, so a test can build a run that
// failed although no operation is in error. `test_cases` comes by value because the result lists
// are moved out of it.
ExecutionResult run_of(std::vector<std::pair<std::string, std::vector<OperationResult>>> test_cases,
                       std::uint64_t failed) {
  verifier::VerificationRun run;
  for (auto& [name, results] : test_cases) run.results.add(name, std::move(results));
  // Moving the inner lists out leaves the outer vector's length as it was, so the count is still
  // right here.
  run.stats.testcases = test_cases.size();
  run.stats.testcases_failed = failed;
  return std::make_shared<const verifier::VerificationRun>(std::move(run));
}

// Two test cases with failures; the first message names a placeholder of the template.
ExecutionResult failing_run() {
  // Besides the two errors there is an OK and a skipped operation, which must not show up among
  // the error details.
  return run_of({{"Pets API",
                  {op("create-pet", OperationOutcome::error("expected 201, got 500 from <server-url>/pets")),
                   op("list-pets", OperationOutcome::ok())}},
                 {"suite-1", {op("get-pet", OperationOutcome::skipped()), op("delete-pet", OperationOutcome::error("gone"))}}},
                2);
}

ExecutionResult passing_run() { return run_of({{"Pets API", {op("list-pets", OperationOutcome::ok())}}}, 0); }

// The draft is the same for every caller apart from the URL, so a test can tell from the URL alone
// which state a prompt was written from.
ReviewState review(std::string server_url, std::optional<ExecutionResult> results) {
  ReviewState state{.draft = {.spec_path = "specs/pets.yaml",
                              .endpoint = init::Endpoint{.method = "POST", .path = "/pets"},
                              .plugins = {{.name = "oas"}, {.name = "json"}},
                              .server_url = std::move(server_url)}};
  // Path and results are set together: a state built without results has no test case path from
  // here either.
  if (results) {
    state.testcase_path = "tests/pets.testcase.yaml";
    state.results = *results;
  }
  return state;
}

// googletest builds a new fixture object for each test, so `dir_` is a new directory each time and
// files written by one test do not reach the next.
class PromptFiles : public ::testing::Test {
 protected:
  // Quits the wizard with Ctrl+X on whatever `app` shows, then writes the prompt files.
  Result<void> quit(App& app) {
    app.handle_key(ctrl(U'x'));
    // A non-fatal check, because the fatal ASSERT macros can be used only in functions that return
    // void.
    EXPECT_TRUE(app.quit);
    return write_prompt_files(app, dir_.path());
  }
  fs::path generate() const { return dir_.path() / kGeneratePromptFile; }
  fs::path fix() const { return dir_.path() / kFixPromptFile; }
  auth::testing::TempDir dir_;
};

TEST_F(PromptFiles, AFailingRunWritesBothPromptsWithEveryPlaceholderFilled) {
  const std::string url = "http://127.0.0.1:8080";
  App app = make_app();
  app.screen = review(url, failing_run());
  ASSERT_TRUE(quit(app));

  const std::string generated = read_file(generate());
  // The list comes from the code under test, so a placeholder added there is checked here without
  // a change to this loop.
  for (std::string_view placeholder : prompt_placeholders(PromptType::GenerateTests))
    EXPECT_EQ(generated.find(placeholder), std::string::npos) << placeholder;
  EXPECT_NE(generated.find("- OpenAPI Spec: specs/pets.yaml\n- Test Case File: tests/pets.testcase.yaml\n- Server URL: "
                           "http://127.0.0.1:8080\n"),
            std::string::npos);
  EXPECT_NE(generated.find("generate a complete Tamso test suite at `tests/pets.testcase.yaml` that runs against "
                           "`http://127.0.0.1:8080`"),
            std::string::npos);
  // The URL goes into every place the template asks for it.
  EXPECT_GE(occurrences(generate_prompt_template(), "<server-url>"), 3u);
  // Equal counts mean that each `<server-url>` became the URL and that the URL came in from
  // nowhere else. The lower bound above keeps this from passing as 0 == 0.
  EXPECT_EQ(occurrences(generated, url), occurrences(generate_prompt_template(), "<server-url>"));
  // Words in angle brackets that are the reader's to fill stay.
  EXPECT_NE(generated.find("<section>/<page>.md"), std::string::npos);

  const std::string fixed = read_file(fix());
  for (std::string_view placeholder : prompt_placeholders(PromptType::FixTests))
    EXPECT_EQ(fixed.find(placeholder), std::string::npos) << placeholder;
  // The first message was given as "<server-url>/pets" and reads as the real URL here, so
  // placeholders inside the error text are filled too. The OK `list-pets` and the skipped
  // `get-pet` have no line.
  EXPECT_NE(fixed.find("**Error Details:**\n"
                       "- Testcase 'Pets API', Operation 'create-pet': expected 201, got 500 from "
                       "http://127.0.0.1:8080/pets\n"
                       "- Testcase 'suite-1', Operation 'delete-pet': gone\n"),
            std::string::npos)
      << fixed.substr(0, 600);
  EXPECT_NE(fixed.find("- Test Case File: tests/pets.testcase.yaml\n- Operation: POST /pets\n"), std::string::npos);
  // Three values meet in this one command: the method, the server URL and the endpoint's path.
  EXPECT_NE(fixed.find("curl -i -X POST http://127.0.0.1:8080/pets"), std::string::npos);
  // `<operation-key>` is not in the placeholder list of this template, so it has to survive the
  // filling.
  EXPECT_NE(fixed.find("--operation <operation-key>"), std::string::npos);
}

TEST_F(PromptFiles, APassingRunWritesOnlyTheGeneratePromptAndRemovesAnOldFixPrompt) {
  // The temporary stream closes at the end of the statement, so the old file is complete on disk
  // before the wizard quits.
  std::ofstream(fix()) << "- Testcase 'old', Operation 'gone': failed yesterday\n";
  App app = make_app();
  app.screen = review("http://localhost:3000", passing_run());
  ASSERT_TRUE(quit(app));
  EXPECT_NE(read_file(generate()).find("- Server URL: http://localhost:3000\n"), std::string::npos);
  // A passing run has nothing to fix, and an old prompt left in place would describe failures that
  // are gone.
  EXPECT_FALSE(fs::exists(fix()));
}

TEST_F(PromptFiles, TheRunDescribedIsTheShownReviewThenTheCompletionsThenThePendingOne) {
  struct Case {
    const char* name;
    Screen screen;
    std::optional<ReviewState> pending;
    std::optional<std::string> server;  // the run written about; none when no file is written
  };
  const Case cases[] = {
      {"before any run", WelcomeState{}, std::nullopt, std::nullopt},
      {"a run still going", TestExecutionState{}, review("http://pending", std::nullopt), std::nullopt},
      {"the Review screen's run", review("http://review", passing_run()), review("http://pending", passing_run()),
       "http://review"},
      {"Review without results falls back to the pending run", review("http://review", std::nullopt),
       review("http://pending", failing_run()), "http://pending"},
      {"the run kept by Completion", CompletionState{.review = review("http://completion", passing_run())},
       review("http://pending", passing_run()), "http://completion"},
      {"Completion without results, no pending run", CompletionState{.review = review("http://completion", std::nullopt)},
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own directory, since files written for an earlier case would upset the
    // existence checks.
    auth::testing::TempDir dir;
    std::ofstream(dir.path() / kFixPromptFile) << "old";
    App app = make_app();
    app.screen = c.screen;
    app.pending_run = c.pending;
    const std::optional<RunContext> context = quit_prompt_context(app);
    // The context is reduced to its URL, so "no context" and "no server expected" compare equal as
    // empty optionals.
    EXPECT_EQ(context ? std::optional(context->server_url) : std::nullopt, c.server);
    // Having no run to write about is a success, not an error, so this holds for all rows of the
    // table.
    ASSERT_TRUE(write_prompt_files(app, dir.path()));
    EXPECT_EQ(fs::exists(dir.path() / kGeneratePromptFile), c.server.has_value());
    if (!c.server) EXPECT_EQ(read_file(dir.path() / kFixPromptFile), "old");  // nothing touched without a run
  }
}

// Calls the text builders directly, without an app or files, for input the screens above do not
// produce.
TEST(PromptText, FillingEdgeCases) {
  RunContext context{.spec_path = "specs/p\xff.yaml", .method = "GET", .path = "/a", .server_url = "http://s"};
  // Without a run the test case file is named generically; bytes that are not UTF-8 are replaced.
  const std::string generated = build_generate_prompt(context);
  // The single byte 0xFF becomes the three bytes EF BF BD, the UTF-8 form of U+FFFD, and the rest
  // of the path stays as it was.
  EXPECT_NE(generated.find("- OpenAPI Spec: specs/p\xEF\xBF\xBD.yaml\n- Test Case File: testcase.yaml\n"),
            std::string::npos);

  // Failed test cases without an operation in error.
  const LastRun run{.testcase_path = "t.yaml", .results = run_of({{"x", {op("a", OperationOutcome::skipped())}}}, 1)};
  // The run counts one failed test case, but its one operation was skipped, so there is no message
  // to list and the fallback sentence stands in.
  EXPECT_NE(build_fix_prompt(context, run).find("**Error Details:**\nNo specific error details available\n"),
            std::string::npos);
  // A null run gives the same sentence, so callers need not test the pointer first.
  EXPECT_EQ(error_details(nullptr), "No specific error details available");
}

TEST_F(PromptFiles, WriteErrorsNameTheFileAndStopAtTheFirst) {
  App app = make_app();
  app.screen = review("http://s", failing_run());
  // The generate file cannot be written: the fix file is not attempted.
  fs::create_directory(generate());
  auto failed = write_prompt_files(app, dir_.path());
  ASSERT_FALSE(failed);
  // The chain goes from the outermost message to the system's own. Making the new file in the
  // directory worked; putting it in the place of an existing directory is what failed.
  EXPECT_EQ(failed.error().chain(),
            (std::vector<std::string>{"Failed to write '" + generate().string() + "'",
                                      "Cannot replace '" + generate().string() + "'", "Is a directory (os error 21)"}));
  EXPECT_FALSE(fs::exists(fix()));

  // Here the earlier step fails: with no directory there is nowhere to create the new file, so the
  // message names the directory and not the prompt file.
  failed = write_prompt_files(app, dir_.path() / "missing");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().causes(),
            (std::vector<std::string>{"Cannot create a file in '" + (dir_.path() / "missing").string() + "'",
                                      "No such file or directory (os error 2)"}));
}

// A link planted under a prompt file's name is replaced by the file, and what it pointed at is
// left alone; so is a file the old prompt was a second name of.
TEST_F(PromptFiles, PlantedLinksAreReplacedNotFollowed) {
  // The two names swap roles: in one round the generate prompt is the symbolic link and the fix
  // prompt the hard link, in the other the reverse.
  for (const fs::path& name : {fs::path(kGeneratePromptFile), fs::path(kFixPromptFile)}) {
    SCOPED_TRACE(name.string());
    auth::testing::TempDir dir;
    const fs::path victim = dir.path() / "victim.txt";
    std::ofstream(victim) << "precious";
    fs::create_symlink(victim, dir.path() / name);
    const fs::path other = dir.path() / "other.txt";
    const fs::path sibling = name == kGeneratePromptFile ? fs::path(kFixPromptFile) : fs::path(kGeneratePromptFile);
    // A hard link needs an existing file, so `other` is written before the link to it is made.
    std::ofstream(other) << "second name";
    fs::create_hard_link(other, dir.path() / sibling);

    App app = make_app();
    // The run has to fail, because a passing one would not write the fix prompt and one of the two
    // names would go unchecked.
    app.screen = review("http://s", failing_run());
    app.handle_key(ctrl(U'x'));
    ASSERT_TRUE(write_prompt_files(app, dir.path()));
    // Opening the link for writing would have changed this file, so its old text shows that the
    // link was not followed.
    EXPECT_EQ(read_file(victim), "precious");
    // Both names share one file on disk. Rewriting it in place would change `other` as well;
    // replacing the directory entry does not.
    EXPECT_EQ(read_file(other), "second name");
    EXPECT_FALSE(fs::is_symlink(dir.path() / name));
    EXPECT_NE(read_file(dir.path() / name).find("http://s"), std::string::npos);
    EXPECT_NE(read_file(dir.path() / sibling).find("http://s"), std::string::npos);
  }
}

// The whole message is compared, so the order of the placeholders and the final line break count
// too.
TEST(CopyPrompt, ListsThePlaceholdersOfTheChosenTemplate) {
  EXPECT_EQ(copy_prompt_message(PromptType::GenerateTests),
            "✓ Prompt for 'generate-tests' copied to clipboard!\n"
            "\n"
            "Please fill in the following variables in the prompt:\n"
            "  • <path-to-openapi.yaml>\n"
            "  • <path-to-testcase.yaml>\n"
            "  • <server-url>\n");
  // The fix template asks for three values more than the other: the error details, the method and
  // the path.
  EXPECT_EQ(copy_prompt_message(PromptType::FixTests),
            "✓ Prompt for 'fix-tests' copied to clipboard!\n"
            "\n"
            "Please fill in the following variables in the prompt:\n"
            "  • <error-details>\n"
            "  • <path-to-openapi.yaml>\n"
            "  • <path-to-testcase.yaml>\n"
            "  • <METHOD>\n"
            "  • <path>\n"
            "  • <server-url>\n");
  // Every listed placeholder is in the raw template the user gets.
  for (PromptType type : {PromptType::GenerateTests, PromptType::FixTests})
    for (std::string_view placeholder : prompt_placeholders(type))
      EXPECT_NE(prompt_template(type).find(placeholder), std::string_view::npos) << placeholder;
}

}  // namespace
}  // namespace tamso::wizard
