// tamso-verify as a process: usage errors, settings and authentication failures, the start-up order,
// a run with a Lua script, verification errors, and the usage event at the metrics sink.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "verify_program/program_fixture.h"

namespace tamso::verify_program::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kUsage =
    "Usage: tamso-verify [OPTIONS] --server-url <SERVER_URL> --test-files <TEST_FILES>";

// Builds the complete standard error text, since the test compares it as a whole. For "unexpected
// argument 'extra' found" that is the `error: ` line, a blank line, the usage line, another blank
// line and the help hint with its newline.
std::string usage_error(std::string_view message) {
  return fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message, kUsage);
}

// Gives an empty string when the file cannot be opened, so a comparison fails with readable
// output.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Appends to events.txt in the working directory, one line per event, and closes the file each
// time so that nothing is left unwritten. The finished handler tells name and outcome apart by
// type, the string being the name and the boolean the outcome, so it does not depend on how the
// list is indexed.
constexpr const char* kHooks = R"(
local function append(line)
  local file = assert(io.open("events.txt", "a"))
  file:write(line, "\n")
  file:close()
end
return {
  event_handlers = {
    ["testcase:started"] = function(event, data) append(event) end,
    ["testcase:finished"] = function(event, data)
      -- name and outcome, whatever the list's first index
      local name, passed
      for _, value in pairs(data) do
        if type(value) == "string" then name = value elseif type(value) == "boolean" then passed = value end
      end
      append(event .. " " .. name .. " " .. tostring(passed))
    end,
  },
}
)";

// With no operations the test case passes without an operations plug-in, yet its start and finish
// events still fire. It names hooks.lua as a source, so a test that runs it must write that file
// too.
constexpr const char* kEmptyTestCase =
    "tamso-testcase-file: v1\n"
    "title: Pets\n"
    "sources:\n"
    "  - {name: hooks, path: hooks.lua}\n"
    "operations: {}\n";

// Each test starts with settings that name a tenant. A test that needs others writes the file
// again, which replaces this one.
class VerifyProgram : public ::testing::Test {
 protected:
  VerifyProgram() { world_.write_settings(); }
  VerifyWorld world_;
};

TEST_F(VerifyProgram, UsageErrorsExitWithStatusTwoAndTheParserText) {
  // The rows give only the message; usage_error adds the rest. List values are checked piece by
  // piece: `ok,not ok` splits at the comma and only `not ok` is named. In `oas:=1` the name is
  // `oas` and nothing stands between the colon and the equals sign, so the key is empty. The
  // LOG_LEVEL row shows that a value from the environment is checked like the option and reported
  // under the option's name.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string message;
  } cases[] = {
      {"both required missing", {"-l", "info"}, {},
       "the following required arguments were not provided:\n  --server-url <SERVER_URL>\n  --test-files "
       "<TEST_FILES>"},
      {"failed without output directory", {"-u", "http://127.0.0.1:1", "-f", "a.yaml", "--failed"}, {},
       "the following required arguments were not provided:\n  --output-dir <OUTPUT_DIR>"},
      {"operation with failed", {"-u", "http://x", "-f", "a.yaml", "-o", "out", "--operation", "a", "--failed"}, {},
       "the argument '--operation <OPERATION>' cannot be used with '--failed'"},
      {"relative server url", {"-u", "/api", "-f", "a.yaml"}, {},
       "invalid value '/api' for '--server-url <SERVER_URL>': relative URL without a base"},
      {"tag with a space", {"-u", "http://x", "-f", "a.yaml", "-t", "ok,not ok"}, {},
       "invalid value 'not ok' for '--tags <TAGS>': Tag values must only include alphanumeric characters or a dash "
       "or hyphen"},
      {"level from the environment", {"-u", "http://x", "-f", "a.yaml"}, {{"LOG_LEVEL", "loud"}},
       "invalid value 'loud' for '--log-level <LOG_LEVEL>'\n  [possible values: trace, debug, info, warn, error]"},
      {"plugin value without key", {"-u", "http://x", "-f", "a.yaml", "--plugin-value", "oas:=1"}, {},
       "invalid value 'oas:=1' for '--plugin-value <NAME:KEY=VALUE>': Plugin configuration KEY is empty, expected "
       "<NAME>:<KEY>=<VALUE>"},
      {"repeated flag", {"-u", "http://x", "-f", "a.yaml", "-o", "o", "--failed", "--failed"}, {},
       "the argument '--failed' cannot be used multiple times"},
      {"unknown argument", {"-u", "http://x", "-f", "a.yaml", "extra"}, {}, "unexpected argument 'extra' found"},
  };
  for (const auto& c : cases) {
    const auto result = world_.verify(c.args, c.env);
    EXPECT_EQ(result.status, 2) << c.name;
    // Compared whole, so a stray log line or a second message on standard error fails the row too.
    EXPECT_EQ(result.err, usage_error(c.message)) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
  }
  // Checked after all rows: arguments are judged before authentication, so none of these runs may
  // have contacted the tenant.
  EXPECT_TRUE(world_.service().requests().empty());
}

TEST_F(VerifyProgram, HelpAndVersionGoToStandardOutput) {
  const auto version = world_.verify({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "verifier-cli 0.0.13\n");
  EXPECT_EQ(version.err, "");

  const auto help = world_.verify({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Tamso Test Case Verifier\n\nUsage: tamso-verify [OPTIONS]")) << help.out;

  // TAMSO_HOME_DIR supplies a value, so only a fully empty environment shows the help on standard error.
  const auto empty = run_process({TAMSO_VERIFY_PATH}, {{"PATH", "/usr/bin:/bin"}}, world_.work());
  // Running with nothing at all counts as a usage error: the text opens like that of `--help`, but
  // it goes to standard error and the status is 2, not 0.
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.out, "");
  EXPECT_TRUE(empty.err.starts_with("Tamso Test Case Verifier\n\nUsage: tamso-verify")) << empty.err;
}

TEST_F(VerifyProgram, BrokenSettingsFileStopsBeforeAnythingElse) {
  // Replaces the settings from the constructor. The table header lacks its closing bracket, which
  // is a TOML syntax error. The valid output_dir line before it lets the last check show that
  // nothing from a broken file is acted on.
  std::ofstream(world_.home() / "tamso.config.toml") << "output_dir = \"out\"\n[tenant\nurl = 1\n";
  const auto result = world_.verify({"-u", "http://127.0.0.1:1", "-f", "a.yaml"});
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(result.err.starts_with("ERROR: Failed to parse config - ")) << result.err;
  // Exactly one newline means that the parse error is reported on a single line, whatever the TOML
  // parser's own message looks like.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find("tamso.config.toml"), std::string::npos) << result.err;
  EXPECT_TRUE(world_.service().requests().empty());
  EXPECT_FALSE(fs::exists(world_.work() / "out"));
}

TEST_F(VerifyProgram, NoTenantEndsWithStatusThreeBeforeTheOutputDirectory) {
  world_.write_settings("", /*with_tenant=*/false);
  world_.write("pets.yaml", kEmptyTestCase);
  // The output path has two levels so that the check below can look for the parent: not even
  // `results` may be created before authentication succeeds.
  const auto result = world_.verify({"-u", "http://127.0.0.1:1", "-f", "pets.yaml", "-o", "results/run"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err,
            "\nERROR: Could not initialise the authentication config: configuration error: no Merovant URL "
            "configured: supply the tenant URL as in 'tamso auth login <URL>', or set the TAMSO_TENANT_URL environment "
            "variable, or "
            "add a [tenant] section to the tamso.config configuration file.\n\nConsider re-authenticating to "
            "continue using Tamso.\n\nRun:\n  tamso auth login\n");
  EXPECT_FALSE(fs::exists(world_.work() / "results"));
  // The metrics address was configured, so an empty list means that the run ended without sending
  // an event.
  EXPECT_TRUE(world_.metrics_bodies().empty());
}

TEST_F(VerifyProgram, RejectedApiTokenEndsWithStatusThree) {
  world_.service().answer_exchange(
      [](const support::testing::RecordedRequest&) { return support::testing::Answer{401, "Unauthorized", {}, ""}; });
  // a.yaml is never written. A missing test file ends a run with status 1, so status 3 shows that
  // authentication comes before the test files are looked at.
  const auto result = world_.verify({"-u", "http://127.0.0.1:1", "-f", "a.yaml"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.err,
            "\nERROR: Could not authenticate with Merovant: not authorized to use Tamso: Merovant rejected the bearer "
            "token (HTTP 401)\n\nCheck that Merovant URL and token are correct.\n");
}

TEST_F(VerifyProgram, PassingRunWritesResultsRunsTheScriptAndSendsTheUsageEvent) {
  world_.write("hooks.lua", kHooks);
  // The upper-case extension is deliberate: the usage event below must report it as `yaml`.
  world_.write("pets.YAML", kEmptyTestCase);
  const auto result = world_.verify({"-u", world_.api_url(), "-f", "pets.YAML", "-o", "out/nested", "-t", "a,!b"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("Executed 1 test case (1 passed, 0 failed)"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << "NO_COLOR is set";
  // The exact text shows that each handler ran once and in order, and that the outcome passed to
  // the script was true.
  EXPECT_EQ(read(world_.work() / "events.txt"), "testcase:started\ntestcase:finished Pets true\n");

  // The output directory was created with its parents, and the results file written into it.
  ASSERT_TRUE(fs::is_directory(world_.work() / "out" / "nested"));
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(world_.work() / "out" / "nested")) {
    files.push_back(entry.path().filename().string());
  }
  // Stops the test unless there is exactly one file, as `files[0]` is read next.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].starts_with("verification.run.")) << files[0];

  const auto bodies = world_.metrics_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  const json event = json::parse(bodies[0]);
  EXPECT_EQ(event["eventName"], "Tamso Test Executed");
  const json& details = event["eventDetails"];
  // Zero is still sent as a number, whereas the empty plug-in and argument lists further down are
  // left out of the event altogether.
  EXPECT_EQ(details["contract_operation_count"], 0);
  EXPECT_EQ(details["contract_source_types"], json({"yaml"}));
  EXPECT_EQ(details["contract_status"], "passed");
  // Only the kind of filter is sent, not the tag values `a` and `!b`.
  EXPECT_EQ(details["contract_filters_used"], json({"tags"}));
  EXPECT_FALSE(details.contains("contract_plugins"));
  EXPECT_FALSE(details.contains("contract_tamso_arguments"));
  EXPECT_EQ(event["platformDetails"]["appVersion"], "0.0.13");
}

// An output directory that cannot be used stops the run before any request; the file is untouched.
TEST_F(VerifyProgram, UnusableOutputDirectoryEndsWithStatusTwoBeforeAnyRequest) {
  world_.write("hooks.lua", kHooks);
  world_.write("pets.yaml", kEmptyTestCase);
  // A regular file takes the place of the folder. The first row names that file itself, the second
  // a folder below it, so both the final path and a parent on the way to it are covered, each with
  // its own message.
  world_.write("out", "not a directory");
  const struct {
    const char* output;
    std::string message;
  } cases[] = {
      {"out", "ERROR tamso_verify: The output directory '" + (world_.work() / "out").string() +
                  "' exists and is not a directory"},
      {"out/nested", "ERROR tamso_verify: The output directory '" + (world_.work() / "out/nested").string() +
                         "' cannot be created: '" + (world_.work() / "out").string() + "' is not a directory"},
  };
  for (const auto& c : cases) {
    const auto result = world_.verify({"-u", world_.api_url(), "-f", "pets.yaml", "-o", c.output, "--generate-result"});
    EXPECT_EQ(result.status, 2) << c.output << "\n" << result.out << result.err;
    // This error is a log line on standard output, unlike settings and authentication failures,
    // which go to standard error.
    EXPECT_NE(result.out.find(c.message), std::string::npos) << result.out;
    EXPECT_EQ(read(world_.work() / "out"), "not a directory");
    EXPECT_FALSE(fs::exists(world_.work() / "events.txt")) << "no test case ran";
  }
  EXPECT_TRUE(world_.service().requests().empty()) << "not even the tenant was asked";
  EXPECT_TRUE(world_.metrics_bodies().empty());
}

// Results that were asked for and could not be written make the run fail, even when every test passed.
TEST_F(VerifyProgram, AResultBundleThatCannotBeWrittenFailsTheRun) {
  world_.write("hooks.lua", kHooks);
  world_.write("pets.yaml", kEmptyTestCase);
  // Writing this name creates `out` as a real folder and `results` inside it as a regular file.
  // The output directory thus passes the check at start-up, and the failure comes only when the
  // bundle is written.
  world_.write("out/results", "a file where the bundle's folder belongs");
  const auto result = world_.verify({"-u", world_.api_url(), "-f", "pets.yaml", "-o", "out", "--generate-result"});
  // The test case has no operations and passes, so the status of 1 comes from the bundle alone.
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_NE(result.out.find("ERROR verifier::verify: Failed to write the result bundle file to"), std::string::npos)
      << result.out;
}

TEST_F(VerifyProgram, VerificationErrorsEndWithStatusOneAndNoUsageEvent) {
  world_.write("hooks.lua", kHooks);
  world_.write("pets.yaml", kEmptyTestCase);
  world_.write("plugins/broken.plugin", "this is no WebAssembly component");
  // The server is destroyed when the lambda returns, while the URL is handed out by value and
  // stays usable.
  const auto refused = [] {
    // A port that was just free: nothing listens there.
    support::testing::LoopbackServer closed([](const support::testing::RecordedRequest&) {
      return support::testing::Answer{};
    });
    return closed.url();
  }();
  ChildServer garbage({TAMSO_DEMO_API_PATH, "--garbage"});
  // `file` and `text` are filled only in rows that need a test case of their own, here those whose
  // script comes from a server; the loop writes nothing when `file` is empty. Some messages stop
  // where a longer text goes on, because the search looks for a part of the output and not for the
  // whole.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string file;
    std::string text;
    std::string message;
  } cases[] = {
      {"missing test file", {"-f", "missing.yaml"}, "", "",
       "Verification failed with an error: 'missing.yaml' does not exist\n"},
      {"unknown plug-in", {"-f", "pets.yaml", "-p", "nowhere"}, "", "",
       "Verification failed with an error: Plugin 'nowhere' was not found: looked for 'nowhere.plugin' in '" +
           (world_.home() / "plugins").string() + "' (the \"plugins\" folder of the home directory '" +
           world_.home().string() + "') and for the file 'nowhere' in the working directory '" +
           world_.work().string() + "'"},
      {"broken plug-in file", {"-f", "pets.yaml", "-p", (world_.work() / "plugins/broken.plugin").string()}, "", "",
       "Verification failed with an error: Failed to load plugin " + (world_.work() / "plugins/broken.plugin").string() +
           ":*: Failed to load plugin file '"},
      {"source on a refusing server", {"-f", "remote.yaml"}, "remote.yaml",
       "tamso-testcase-file: v1\nsources:\n  - {name: hooks, uri: '" + refused + "/hooks.lua'}\noperations: {}\n",
       "Verification failed with an error: Failed to load additional files for test case 1:remote.yaml: "},
      {"source on a garbage server", {"-f", "garbage.yaml"}, "garbage.yaml",
       "tamso-testcase-file: v1\nsources:\n  - {name: hooks, uri: '" + garbage.url() + "/hooks.lua'}\noperations: {}\n",
       "Verification failed with an error: Failed to load additional files for test case 1:garbage.yaml: "},
  };
  for (const auto& c : cases) {
    if (!c.file.empty()) world_.write(c.file, c.text);
    std::vector<std::string> args{"-u", world_.api_url()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = world_.verify(args);
    EXPECT_EQ(result.status, 1) << c.name << "\n" << result.out << result.err;
    const auto at = result.out.find(c.message);
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << result.out;
    // Holds for each row: whatever the cause, the error is logged at ERROR level under the
    // program's own name.
    EXPECT_NE(result.out.find(" ERROR tamso_verify: Verification failed with an error: "), std::string::npos)
        << c.name;
  }
  // A run that breaks off with an error sends no usage event. This differs from a run that
  // completes with failed expectations, which sends one with the status `failed`.
  EXPECT_TRUE(world_.metrics_bodies().empty());
}

TEST_F(VerifyProgram, DebugLevelDumpsSettingsBeforeAuthentication) {
  world_.write("hooks.lua", kHooks);
  world_.write("pets.yaml", kEmptyTestCase);
  // The level is given in capitals although the listed values are lower case, so this run also
  // shows that case does not matter.
  const auto result = world_.verify({"-u", world_.api_url(), "-f", "pets.yaml", "-l", "DEBUG"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  const auto dump = result.out.find("=== Resolved Config ===");
  const auto auth = result.out.find("tamso_auth::client");
  ASSERT_NE(dump, std::string::npos) << result.out;
  ASSERT_NE(auth, std::string::npos) << result.out;
  // Both searches return the first occurrence, so the settings are dumped before the earliest line
  // of the authentication client.
  EXPECT_LT(dump, auth);
  EXPECT_NE(result.out.find("DEBUG tamso_verify: Auth client created successfully"), std::string::npos);
  // The API token never reaches the log.
  EXPECT_EQ(result.out.find("api-token"), std::string::npos);
}

TEST_F(VerifyProgram, LogFilterDirectivesFromCommandLineAndSettings) {
  // The `[log_filters]` table comes before the `[tenant]` header that write_settings adds, and
  // that header ends it, so the tenant keys do not become filters.
  world_.write_settings("[log_filters]\ntamso_auth = \"warn\"\n");
  world_.write("hooks.lua", kHooks);
  world_.write("pets.yaml", kEmptyTestCase);
  // Filters come from both places and must work together: the settings quiet `tamso_auth` and the
  // command line quiets `verifier`. The last one has an unknown level.
  const auto result = world_.verify({"-u", world_.api_url(), "-f", "pets.yaml", "--log-filter", "verifier=warn",
                                     "--log-filter", "nonsense=loud"});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.out.find("verifier::verify"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("tamso_auth::client"), std::string::npos) << result.out;
  // The summary must still appear although the `verifier` target is quieted.
  EXPECT_NE(result.out.find("Executed 1 test case"), std::string::npos) << result.out;
  // The unusable directive is named on standard error but does not stop the run, which ends with
  // status 0.
  EXPECT_NE(result.err.find("nonsense=loud"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace tamso::verify_program::testing
