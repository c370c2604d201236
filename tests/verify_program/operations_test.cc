// tamso-verify running operations through the demo operations plug-in against the demo API: passing
// and failing runs, per-operation log capture, filters, and servers that refuse or answer garbage.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "support/planted_secrets.h"
#include "verify_program/program_fixture.h"

namespace tamso::verify_program::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A file that cannot be opened gives an empty string and no exception, so a log that was never
// written shows up as a failed assertion in the test that reads it.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One operation per line: its name, method, path and description. The test case reaches them
// through the source name, as in `api:listPets`.
constexpr const char* kOperations =
    "listPets GET /pets List all pets\n"
    "getPet GET /pets/{id} Fetch one pet\n";

// Writes each operation's captured log text to logs.txt, one block per "operation:logs" event.
constexpr const char* kHooks = R"(
return {
  event_handlers = {
    ["operation:logs"] = function(event, data)
      local file = assert(io.open("logs.txt", "a"))
      local parts = {}
      local function collect(value)
        if type(value) == "table" then for _, inner in pairs(value) do collect(inner) end
        else table.insert(parts, tostring(value)) end
      end
      collect(data)
      file:write("<<", table.concat(parts, "|"), ">>\n")
      file:close()
    end,
  },
}
)";

// Adds hooks.lua as a second source, so each test case made here also loads the script that writes
// logs.txt. The demo API answers getPet with 200, so "200" makes get-rex pass and "201" makes it
// fail.
std::string test_case(const std::string& get_pet_status) {
  return pets_test_case(get_pet_status, "  - {name: hooks, path: hooks.lua}\n");
}

// Prepares what the tests share: settings with the plug-in and output folders, the operations
// source and the script. The test case file is left to each test, because the expected status
// decides whether the run passes.
class VerifyOperations : public ::testing::Test {
 protected:
  VerifyOperations() {
    world_.write_settings(fmt::format("plugin_dir = \"{}\"\noutput_dir = \"{}\"", TAMSO_DEMO_PLUGIN_DIR,
                                      (world_.work() / "out").string()));
    world_.write("pets.ops", kOperations);
    world_.write("hooks.lua", kHooks);
  }
  VerifyWorld world_;
};

TEST_F(VerifyOperations, PassingRunCapturesEachOperationsLogsAndNamesThePlugin) {
  world_.write("pets.yaml", test_case("200"));
  const auto result = world_.verify({"-u", world_.api_url(), "-f", "pets.yaml"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("Executed 2 operations (2 passed, 0 failed, 0 skipped)"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("│ Pets     ┆ list      ┆ api:listPets ┆ OK     │"), std::string::npos) << result.out;

  // One window per operation: each holds that operation's own lines and nothing from before the run.
  const std::string logs = read(world_.work() / "logs.txt");
  // The search starts at 2 to step over the opening `<<` of the first window. The check two lines
  // below starts at `second + 2` in the same way, so a third window would be found.
  const auto second = logs.find("<<", 2);
  ASSERT_TRUE(logs.starts_with("<<") && second != std::string::npos) << logs;
  EXPECT_EQ(logs.find("<<", second + 2), std::string::npos) << logs;
  const std::string first_window = logs.substr(0, second);
  EXPECT_NE(first_window.find(" INFO verifier::verify: ──────────── Executing operation 1 "), std::string::npos) << logs;
  EXPECT_EQ(first_window.find("Executing operation 2"), std::string::npos) << logs;
  EXPECT_NE(logs.find("Executing operation 2", second), std::string::npos) << logs;
  // Authentication comes before the first operation, so its message in a window would mean that
  // the capture began too early.
  EXPECT_EQ(logs.find("authenticated successfully"), std::string::npos) << logs;
  // 0x1b is the escape byte that starts a colour sequence; captured text must be plain.
  EXPECT_EQ(logs.find('\x1b'), std::string::npos);

  const auto bodies = world_.metrics_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  const json details = json::parse(bodies[0])["eventDetails"];
  EXPECT_EQ(details["contract_operation_count"], 2);
  EXPECT_EQ(details["contract_plugins"], json({"demo-ops"}));
  EXPECT_EQ(details["contract_status"], "passed");
}

// Only get-rex is wrong here: `list` still gets its 200. One failed operation is enough to fail
// the whole test case and turn the exit status to 1.
TEST_F(VerifyOperations, FailingExpectationExitsOneWithTheFailureReport) {
  world_.write("pets.yaml", test_case("201"));
  // The output folder matters beyond this run, since the second run below reads the results left
  // in it.
  const auto result =
      world_.verify({"-u", world_.api_url(), "-f", "pets.yaml", "-o", "out", "--generate-fix-prompt"});
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_NE(result.out.find("Executed 1 test case (0 passed, 1 failed)"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("─[ Failures ]"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("   Operation 'get-rex':"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("statusCode: expected 201, got 200"), std::string::npos) << result.out;

  const auto bodies = world_.metrics_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  const json details = json::parse(bodies[0])["eventDetails"];
  EXPECT_EQ(details["contract_status"], "failed");
  EXPECT_EQ(details["contract_tamso_arguments"], json({"generate-fix-prompt"}));

  // The next run with --failed takes only the operation that failed.
  world_.write("pets.yaml", test_case("200"));
  // Needs the same `-o` as the first run. The results there mark get-rex as failed and `list` as
  // passed, so get-rex runs, now with the right expectation, and `list` is the one skipped.
  const auto again = world_.verify({"-u", world_.api_url(), "-f", "pets.yaml", "--failed", "-o", "out"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("Executed 2 operations (1 passed, 0 failed, 1 skipped)"), std::string::npos) << again.out;
}

// A failing run at every level: the console, the HTTP trace in it, the results file, the results
// part of the bundle and the fix prompt hide the secrets the test case sends. The bundle carries
// the test case file itself as written.
TEST_F(VerifyOperations, PlantedSecretsReachNoOutputAtAnyLevel) {
  using support::testing::expect_no_planted_secret;
  // The secrets sit in a query parameter, a custom header and the standard Authorization header,
  // so each way of sending one is covered. Expecting 201 makes the run fail, which brings the
  // failure report and the fix prompt into play. The text stays in a variable because the bundle
  // is compared with it below.
  const std::string test_case_text =
      "tamso-testcase-file: v1\n"
      "title: Pets\n"
      "sources:\n"
      "  - {name: api, path: pets.ops}\n"
      "plugins:\n"
      "  - name: demo-ops\n"
      "operations:\n"
      "  get-rex:\n"
      "    target: api:getPet\n"
      "    parameters:\n"
      "      request:\n"
      "        path: {id: 1}\n"
      "        query: {api_key: pl4nted-qu3ry}\n"
      "        headers: {X-Auth-Token: pl4nted-auth-t0ken, Authorization: Bearer pl4nted-b3arer}\n"
      "    expected: {response: {statusCode: 201}}\n";
  world_.write("pets.yaml", test_case_text);
  for (const char* level : {"error", "warn", "info", "debug", "trace"}) {
    const fs::path out = world_.work() / "out";  // the settings' output folder
    // Without this, files of the previous level would be scanned again and would spoil the count
    // of three.
    fs::remove_all(out);
    const auto result = world_.verify({"-u", world_.api_url(), "-f", "pets.yaml", "-o", "out", "-l", level,
                                       "--generate-result", "--generate-fix-prompt"});
    EXPECT_EQ(result.status, 1) << level << result.out << result.err;
    expect_no_planted_secret(result.out + result.err, fmt::format("console at {}", level));
    // Absence alone would also hold if the request were never logged. The marker shows that at
    // trace level values were printed with the secret replaced.
    if (std::string_view(level) == "trace") {
      EXPECT_NE((result.out + result.err).find("[redacted]"), std::string::npos) << result.out << result.err;
    }
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      // The recursive walk also yields the folders themselves, which have no text to read.
      if (!entry.is_regular_file()) continue;
      ++files;
      std::string text = read(entry.path());
      if (entry.path().parent_path().filename() == "results") {
        // The bundle holds the test case file word for word, secrets included, so it is split at
        // this marker: the file must be found after it, and only the text before it is scanned for
        // secrets.
        const auto test_case_part = text.find("name=\"testcase-0\"");
        // Has to stop the test here: npos as a size for the resize below would throw.
        ASSERT_NE(test_case_part, std::string::npos) << entry.path();
        EXPECT_NE(text.find(test_case_text, test_case_part), std::string::npos) << "the file as written";
        text.resize(test_case_part);
      }
      expect_no_planted_secret(text, entry.path().string());
    }
    EXPECT_EQ(files, 3) << level << ": results file, bundle and fix prompt";
  }
}

TEST_F(VerifyOperations, FiltersChooseTheOperations) {
  world_.write("pets.yaml", test_case("200"));
  // `list` carries the tag read and get-rex the tag slow. With `read,!slow`, `list` matches and
  // get-rex is shut out, giving 1 passed and 1 skipped. With `!slow` alone, whatever is not
  // excluded runs, so the counts are the same.
  const struct {
    std::vector<std::string> args;
    const char* counts;
  } cases[] = {
      {{"-t", "read,!slow"}, "Executed 2 operations (1 passed, 0 failed, 1 skipped)"},
      {{"-t", "!slow"}, "Executed 2 operations (1 passed, 0 failed, 1 skipped)"},  // only exclusions
      {{"--operation", "get-rex"}, "Executed 2 operations (1 passed, 0 failed, 1 skipped)"},
      {{"--failed"}, "Executed 2 operations (2 passed, 0 failed, 0 skipped)"},  // no earlier results: no filter
  };
  for (const auto& c : cases) {
    // Each row must start without results. If the folder of an earlier row stayed, `--failed`
    // would have results to filter by and the last row would no longer run both operations.
    fs::remove_all(world_.work() / "out");
    std::vector<std::string> args{"-u", world_.api_url(), "-f", "pets.yaml", "-o", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = world_.verify(args);
    EXPECT_EQ(result.status, 0) << c.args[0] << result.out;
    EXPECT_NE(result.out.find(c.counts), std::string::npos) << c.args[0] << "\n" << result.out;
  }
}

TEST_F(VerifyOperations, RefusingAndGarbageServersFailTheOperationsWithTheCause) {
  world_.write("pets.yaml", test_case("200"));
  std::string refused;
  {
    // The server lives only inside this block. Its URL is kept, and once it is destroyed nothing
    // listens on that port, so connecting is refused.
    support::testing::LoopbackServer closed([](const support::testing::RecordedRequest&) {
      return support::testing::Answer{};
    });
    refused = closed.url();
  }
  ChildServer garbage({TAMSO_DEMO_API_PATH, "--garbage"});
  const std::pair<std::string, std::string> cases[] = {
      {refused, "Connection refused"},
      {garbage.url(), "failed: "},
  };
  for (const auto& [url, cause] : cases) {
    const auto result = world_.verify({"-u", url, "-f", "pets.yaml"});
    EXPECT_EQ(result.status, 1) << url << "\n" << result.out << result.err;
    // Both operations are counted as failed, so a connection error in the first does not end the
    // run before the second.
    EXPECT_NE(result.out.find("Executed 2 operations (0 passed, 2 failed, 0 skipped)"), std::string::npos)
        << result.out;
    // The base URL appears with a slash added at its end, as the error text prints it.
    const auto failed = result.out.find("ERROR verifier::verify: Operation 1 failed: The request to " + url + "/ failed: ");
    ASSERT_NE(failed, std::string::npos) << result.out;
    EXPECT_NE(result.out.find(cause, failed), std::string::npos) << result.out;
  }
}

}  // namespace
}  // namespace tamso::verify_program::testing
