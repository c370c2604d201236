// tamso-repl's commands under a pseudo-terminal against the demo API with the C operations plug-ins:
// loading plug-ins (plain and forced), the plug-ins table, configuration values, test files, the URL
// and verify, and the bad inputs after which the REPL goes on.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

#include "tamso-repl/repl_fixture.h"

namespace tamso::repl::testing {
namespace {

namespace fs = std::filesystem;

// One operation per line: its id, the method, the path and a description. Test cases refer to the
// ids, as in api:listPets.
constexpr const char* kOperations =
    "listPets GET /pets List all pets\n"
    "getPet GET /pets/{id} Fetch one pet\n";

// Builds a test case with two operations. `expected_name` decides the outcome of get-rex: "Rex"
// matches the demo API's answer and "Tom" does not, while the list operation passes either way.
// Other tests cut and extend this text by searching for its exact sources and plugins lines, so a
// change to those lines has to be made there too.
std::string test_case(const std::string& title, const std::string& expected_name) {
  return "tamso-testcase-file: v1\n"
         "title: " + title + "\n"
         "sources:\n"
         "  - {name: api, path: pets.ops}\n"
         "plugins:\n"
         "  - name: http-ops\n"
         "  - name: json-format\n"
         "operations:\n"
         "  list: {target: 'api:listPets', sequence: 0, expected: {response: {statusCode: 200}}}\n"
         "  get-rex:\n"
         "    target: api:getPet\n"
         "    sequence: 1\n"
         "    parameters: {request: {path: {id: 1}}}\n"
         "    expected: {response: {statusCode: 200, body: {name: " + expected_name + "}}}\n";
}

// The output after the last occurrence of `mark`.
std::string after_last(const std::string& text, const std::string& mark) {
  const auto at = text.rfind(mark);
  return at == std::string::npos ? std::string() : text.substr(at);
}

// Holds one ReplWorld per test with the settings, the session, two installed plug-ins and the
// common files. The plug-ins are only put into the folder here; a command or a test case has to
// load them.
class ReplCommands : public ::testing::Test {
 protected:
  // All of this has to be on disk before a test calls world_.start(), and a test that needs other
  // settings writes them again before that call.
  ReplCommands() {
    world_.write_settings();
    world_.store_session();
    world_.install_plugin("http_ops", "http-ops");
    world_.install_plugin("json_format", "json-format");
    world_.write("pets.ops", kOperations);
    world_.write("pets.yaml", test_case("Pets", "Rex"));
    world_.write("pets-failing.yaml", test_case("Failing pets", "Tom"));
  }

  // Runs `line` and gives what it printed up to the next prompt.
  std::string run(PtyProcess& repl, const std::string& line) {
    // The collected output only grows, so the old length marks where the answer to this line
    // begins. The slice runs through the next prompt, which the checks on the prompt text depend
    // on.
    const std::size_t before = repl.output().size();
    EXPECT_TRUE(repl.enter(line)) << repl.output();
    return repl.output().substr(before);
  }

  ReplWorld world_;
};

TEST_F(ReplCommands, LoadsPluginsAndATestFileAndVerifiesAgainstTheUrl) {
  const std::string api = world_.api_url();
  auto repl = world_.start();
  ASSERT_TRUE(repl->wait_prompt()) << repl->output();

  // http-ops is in the plug-in folder but not loaded, so the table must not name it.
  std::string out = run(*repl, "plugins");
  EXPECT_NE(out.find("│ Plugin ┆ Version ┆ Path │"), std::string::npos) << out;
  EXPECT_EQ(out.find("http-ops"), std::string::npos) << out;

  // Without a test case verify reports an error, and the REPL goes on to a new prompt.
  out = run(*repl, "verify");
  EXPECT_NE(out.find("ERROR tamso_repl: No test case loaded, use the 'test-file' command to load one"), std::string::npos)
      << out;

  run(*repl, "load-plugin http-ops");
  out = run(*repl, "plugins");
  EXPECT_NE(out.find(fmt::format("│ http-ops ┆ 1.0.0   ┆ {} │", (world_.plugins() / "http-ops.plugin").string())),
            std::string::npos)
      << out;

  out = run(*repl, "test-file pets.yaml");
  EXPECT_NE(out.find("INFO tamso_repl: Test cases loaded from pets.yaml\n"), std::string::npos) << out;
  EXPECT_NE(out.find("INFO tamso_repl: Collected 1 file(s)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("INFO tamso_repl:   - pets.ops (api)\n"), std::string::npos) << out;
  // The prompt takes its text from the loaded test case's title, and after the url command from
  // the URL as well.
  EXPECT_NE(out.find(kPromptStyle + "'Pets'> "), std::string::npos) << out;

  out = run(*repl, "url " + api);
  // The prompt shows the URL with a slash that the typed one does not have.
  EXPECT_NE(out.find(kPromptStyle + "'Pets' -> " + api + "/> "), std::string::npos) << out;

  // A number, a quoted string and a list with a null: a success prints nothing specific to look
  // for, so the test checks that no error appears.
  for (const char* value : {"42", "'abc'", "[1,'a',null]"}) {
    out = run(*repl, std::string("plugin-config http-ops timeout ") + value);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << value << "\n" << out;
    EXPECT_EQ(out.find("failed"), std::string::npos) << value << "\n" << out;
  }

  out = run(*repl, "verify");
  EXPECT_NE(out.find("\nExecuted 2 operations (2 passed, 0 failed)\nDuration: "), std::string::npos) << out;

  // Loading another test case changes the title in the prompt and keeps the URL set before.
  out = run(*repl, "test-file pets-failing.yaml");
  EXPECT_NE(out.find(kPromptStyle + "'Failing pets' -> " + api + "/> "), std::string::npos) << out;
  out = run(*repl, "verify");
  // The list operation passes and get-rex fails, because it expects Tom.
  EXPECT_NE(out.find("Executed 2 operations (1 passed, 1 failed)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("get-rex"), std::string::npos) << "the failures report names the operation\n" << out;
  EXPECT_NE(out.find("Tom"), std::string::npos) << out;

  // Taken unchanged without --force; replaced, with its formats and operations, with it.
  run(*repl, "test-file pets.yaml");
  // The plug-in is already running, so a plain load must not read its file again.
  out = run(*repl, "load-plugin http-ops");
  EXPECT_EQ(out.find("Loading plugin"), std::string::npos) << out;
  out = run(*repl, "load-plugin http-ops --force");
  EXPECT_NE(out.find("Force reloading 'http-ops' plugin\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Loading plugin"), std::string::npos) << out;
  out = run(*repl, "plugins");
  // One row holds the text twice, as the name and within the path. If the reload had left the old
  // entry in place, the count would be 4.
  EXPECT_EQ(count_of(out, "http-ops"), 2u) << "one row, the plug-in's name and its file\n" << out;
  out = run(*repl, "verify");
  EXPECT_NE(out.find("Executed 2 operations (2 passed, 0 failed)\n"), std::string::npos) << out;

  // Uses type and not run, which would wait for a prompt that does not come after exit.
  repl->type("exit\r");
  EXPECT_EQ(repl->wait_exit(), 0) << repl->output();
}

TEST_F(ReplCommands, AForcedReloadReplacesTheTestCasesLuaHandlersInsteadOfAddingToThem) {
  std::string text = test_case("Hooked", "Rex");
  // A replacement of length 0 inserts: the Lua source lands just ahead of the api source, and the
  // rest of the test case stays the same.
  text.replace(text.find("  - {name: api, path: pets.ops}\n"), 0, "  - {name: hooks, path: hooks.lua}\n");
  world_.write("hooked.yaml", text);
  // The handler prints one line for each operation started, so a verify with two operations prints
  // two.
  world_.write("hooks.lua",
               "return { event_handlers = { ['operation:started'] = function(event, data) print('lua: ' .. event) end } }\n");
  auto repl = world_.start();
  ASSERT_TRUE(repl->wait_prompt()) << repl->output();
  run(*repl, "test-file hooked.yaml");
  run(*repl, "url " + world_.api_url());
  // The three rounds verify after 0, 1 and 2 forced reloads. If a reload added the handlers again,
  // the count would go 2, 4, 6 instead of staying at 2.
  for (int reload = 0; reload < 3; ++reload) {
    const std::string out = run(*repl, "verify");
    EXPECT_NE(out.find("Executed 2 operations (2 passed, 0 failed)"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "lua: operation:started\n"), 2u) << "once per operation after " << reload << " reloads\n"
                                                               << out;
    run(*repl, "load-plugin http-ops --force");
  }
  repl->type("exit\r");
  EXPECT_EQ(repl->wait_exit(), 0) << repl->output();
}

TEST_F(ReplCommands, DefaultPluginsAndPluginsLoadedByNameServeTheirFormatsWithoutATestCaseNamingThem) {
  // The test case names no plug-in: the ones loaded by load-plugin must serve the operations file.
  std::string text = test_case("Pets", "Rex");
  // Removes exactly the plugins block that test_case writes; the length comes from the same text,
  // so both have to match it.
  text.erase(text.find("plugins:\n"), std::string("plugins:\n  - name: http-ops\n  - name: json-format\n").size());
  world_.write("bare.yaml", text);
  const std::string api = world_.api_url();
  // Overwrites the settings from the fixture's constructor, and must come before start() so that
  // the program reads the new ones.
  world_.write_settings("core_plugins = [\"json-format\"]");
  auto repl = world_.start();
  ASSERT_TRUE(repl->wait_prompt()) << repl->output();
  run(*repl, "load-default-plugins");
  EXPECT_NE(run(*repl, "plugins").find("json-format"), std::string::npos) << repl->output();
  // Forcing a plug-in that is not loaded yet simply loads it.
  run(*repl, "load-plugin http-ops --force");
  const std::string out = run(*repl, "test-file bare.yaml");
  EXPECT_NE(out.find("  - pets.ops (api)"), std::string::npos) << out;
  run(*repl, "url " + api);
  // Passing needs both plug-ins: http-ops from load-plugin and json-format from the default
  // plug-ins.
  EXPECT_NE(run(*repl, "verify").find("Executed 2 operations (2 passed, 0 failed)"), std::string::npos) << repl->output();
}

TEST_F(ReplCommands, BadInputIsReportedAndTheReplGoesOn) {
  // Three kinds of bad input: a plug-in file with the wrong content, a test case that is not valid
  // YAML, and a valid test case that asks for a plug-in nobody installed.
  std::ofstream(world_.plugins() / "broken.plugin") << "not a component";
  world_.write("broken.yaml", "tamso-testcase-file: v1\noperations: [unclosed\n");
  world_.write("needs-missing.yaml", "tamso-testcase-file: v1\ntitle: Needs\nplugins:\n  - name: nowhere\noperations: {}\n");
  auto repl = world_.start();
  ASSERT_TRUE(repl->wait_prompt()) << repl->output();

  // Pairs each typed line with text that its answer must contain. The escape sequences belong to
  // that text: these messages are coloured although the environment sets NO_COLOR=1.
  const struct {
    std::string line;
    std::string expected;
  } cases[] = {
      {"load-plugin nowhere", "ERROR tamso_repl: Failed to load plugin: \x1b[31m"},
      {"load-plugin broken", "Failed to load plugin file"},
      {"load-plugin nowhere --force", "Force reloading 'nowhere' plugin\n"},
      {"test-file missing.yaml", "ERROR tamso_repl: Failed to load test case file: \x1b[31m'missing.yaml' does not exist"},
      {"test-file broken.yaml", "ERROR tamso_repl: Failed to load test case file: \x1b[31m"},
      {"test-file needs-missing.yaml", "ERROR tamso_repl: Failed to load plugins: \x1b[31m"},
      {"plugin-config http-ops timeout 'open", "\x1b[31mERROR:\x1b[0m Failed to parse data value '\x1b[33m'open\x1b[0m': \x1b[31m"},
      {"plugin-config nobody timeout 'abc'",
       "\x1b[31mERROR:\x1b[0m Failed to set plugin config value: \x1b[31mNo running plugin with name 'nobody' found\x1b[0m"},
      {"load-default-plugins", "Duration: "},
  };
  for (const auto& c : cases) {
    const std::string out = run(*repl, c.line);
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.line << "\n" << out;
    // Each command ends with exactly one duration line, whether it worked or failed.
    EXPECT_EQ(count_of(out, "Duration: "), 1u) << c.line << "\n" << out;
  }
  // A test case that failed to load leaves the prompt (and the loaded test case) as it was.
  EXPECT_TRUE(after_last(repl->output(), kPromptStyle).starts_with(kPromptStyle + "> ")) << repl->output();
  // The file itself is fine and is announced as loaded; the failure comes afterwards, when its
  // plug-ins are loaded.
  std::string out = run(*repl, "test-file needs-missing.yaml");
  EXPECT_LT(out.find("Test cases loaded from needs-missing.yaml"), out.find("Failed to load plugins")) << out;

  repl->type("exit\r");
  EXPECT_EQ(repl->wait_exit(), 0) << repl->output();
}

TEST_F(ReplCommands, VerifyAgainstARefusingServerOrATrappingPluginCountsFailuresAndGoesOn) {
  // This fixture already has the .plugin ending, so it is copied directly; install_plugin looks
  // for a .wasm file.
  fs::copy_file(fs::path(TAMSO_PLUGIN_FIXTURE_DIR) / "trap-probe.plugin", world_.plugins() / "trap-probe.plugin");
  auto repl = world_.start();
  ASSERT_TRUE(repl->wait_prompt()) << repl->output();
  // The test case names its two plug-ins, so loading it also loads them and no load-plugin is
  // needed.
  run(*repl, "test-file pets.yaml");
  // Nothing is expected to answer on this port, so both operations fail and the REPL still prints
  // its summary.
  run(*repl, "url http://127.0.0.1:9");
  std::string out = run(*repl, "verify");
  EXPECT_NE(out.find("Executed 2 operations (0 passed, 2 failed)"), std::string::npos) << out;

  run(*repl, "load-plugin trap-probe");
  run(*repl, "url " + world_.api_url());
  out = run(*repl, "verify");
  // Only the total is checked here: the point is that the run is finished in spite of the trap,
  // which is logged with the plug-in's name.
  EXPECT_NE(out.find("Executed 2 operations"), std::string::npos) << out;
  EXPECT_NE(out.find("WebAssembly trap: unreachable plugin=trap-probe"), std::string::npos) << out;
  // The plug-in stays in the table after it has trapped.
  out = run(*repl, "plugins");
  EXPECT_NE(out.find("trap-probe"), std::string::npos) << out;
  repl->type("exit\r");
  EXPECT_EQ(repl->wait_exit(), 0) << repl->output();
}

}  // namespace
}  // namespace tamso::repl::testing
