// tamso-plugins run from the command line over the test plug-ins, in a scratch directory that is its
// working directory, its user's home and its home directory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "program_runner.h"

namespace tamso::testing {
namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& file) { return std::string(TAMSO_PLUGIN_FIXTURE_DIR) + "/" + file; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives each test a new scratch directory with a separate "home" folder in it. The program gets
// the scratch directory as working directory and HOME, and the folder through --tamso-home-dir, so
// what a test puts into either is gone with the fixture.
class TamsoPluginsTest : public ::testing::Test {
 protected:
  TamsoPluginsTest() {
    std::string pattern = (fs::temp_directory_path() / "tamso-plugins-XXXXXX").string();
    // mkdtemp fills in the X's in place, which is why it needs a writable buffer, and returns a
    // pointer into it; dir_ takes a copy before `pattern` goes away.
    dir_ = ::mkdtemp(pattern.data());
    home_ = dir_ + "/home";
    fs::create_directories(home_);
  }
  ~TamsoPluginsTest() override {
    // With an error code remove_all reports failures instead of throwing, and an exception must
    // not leave a destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  ProgramRun run(std::vector<std::string> args, const std::map<std::string, std::string>& env = {}) {
    // The option goes ahead of the subcommand: {"info", "x"} is run as --tamso-home-dir <home>
    // info x.
    args.insert(args.begin(), {"--tamso-home-dir", home_});
    return run_program(TAMSO_PLUGINS_PROGRAM, args, dir_, env);
  }

  // Replaces the whole file, so a second call in a test drops the settings of the first. The
  // temporary stream closes at the end of the statement, before the program can be started.
  void settings(const std::string& toml) { std::ofstream(home_ + "/tamso.config.toml") << toml; }

  std::string dir_;
  std::string home_;
};

TEST_F(TamsoPluginsTest, WithoutArgumentsPrintsHelpAndFailsAsUsage) {
  // Calls run_program directly, since run() would add --tamso-home-dir and the command line would
  // no longer be empty.
  auto result = run_program(TAMSO_PLUGINS_PROGRAM, {}, dir_);
  // Across these tests 2 is the status for arguments, environment or settings that cannot be used,
  // and 1 the status for a plug-in that cannot be loaded.
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(contains(result.err, "Tamso Plugin Manager CLI")) << result.err;
  EXPECT_TRUE(contains(result.err, "installed-plugins")) << result.err;
  EXPECT_EQ(result.out, "");
}

TEST_F(TamsoPluginsTest, VersionAndUsageErrors) {
  auto version = run({"info", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "plugin-cli 0.0.9\n");
  // The file argument is missing here, the subcommand in the next call.
  EXPECT_EQ(run({"info"}).status, 2);
  EXPECT_EQ(run({"--log-level", "warn"}).status, 2);
  // The level comes from the environment this time, and the message has to repeat the bad value.
  auto bad_level = run({"installed-plugins"}, {{"LOG_LEVEL", "verbose"}});
  EXPECT_EQ(bad_level.status, 2);
  EXPECT_TRUE(contains(bad_level.err, "verbose")) << bad_level.err;
}

TEST_F(TamsoPluginsTest, InfoShowsTheManifestOfAPluginBuiltFromC) {
  auto result = run({"info", fixture("probe.plugin")});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(contains(result.out, " INFO plugin_manager: Loading plugin path=" + fixture("probe.plugin")))
      << result.out;
  // Column widths follow the longest cell plus a space on each side: "A plug-in for tests" has 19
  // characters, so the value column is 21 wide. A longer text in the fixture's manifest changes
  // every line of the table.
  const std::string table =
      "┌───────────────────┬─────────────────────┐\n"
      "│ Key               ┆ Value               │\n"
      "╞═══════════════════╪═════════════════════╡\n"
      "│ name              ┆ probe               │\n"
      "├╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
      "│ version           ┆ 1.0.0               │\n"
      "├╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
      "│ description       ┆ A plug-in for tests │\n"
      "├╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
      "│ interface version ┆ 3                   │\n"
      "├╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
      "│ capabilities      ┆ openapi:2, json:8   │\n"
      "├╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
      "│ events            ┆ probe:*             │\n"
      "└───────────────────┴─────────────────────┘\n";
  // Stops the test when the output is shorter than the table; otherwise the unsigned subtraction
  // below would wrap around and substr would throw.
  ASSERT_GE(result.out.size(), table.size());
  // Log lines come first on the same stream, so the end of the output is what gets compared.
  EXPECT_EQ(result.out.substr(result.out.size() - table.size()), table);
}

TEST_F(TamsoPluginsTest, InfoShowsTheManifestOfAPluginBuiltWithComponentizeJs) {
  auto result = run({"info", fixture("js-manifest.plugin")});
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // The padding is part of each expected row. The description has 26 characters here, which makes
  // the value column 28 wide instead of 21.
  for (const char* row :
       {"│ name              ┆ js-plugin                  │", "│ version           ┆ 2.1.0                      │",
        "│ description       ┆ Built with componentize-js │", "│ interface version ┆ 1                          │",
        "│ capabilities      ┆ yaml:8                     │", "│ events            ┆ testcase:*                 │"})
    EXPECT_TRUE(contains(result.out, row)) << row << "\n" << result.out;
}

TEST_F(TamsoPluginsTest, InfoWithoutCapabilitiesOrEventsShowsEmptyRows) {
  auto result = run({"info", fixture("bare.plugin")});
  EXPECT_EQ(result.status, 0);
  // The cell is blank but keeps the full 21 columns, since the description still sets the width.
  EXPECT_TRUE(contains(result.out, "│ capabilities      ┆                     │\n")) << result.out;
  EXPECT_TRUE(contains(result.out, "│ events            ┆                     │\n")) << result.out;
}

TEST_F(TamsoPluginsTest, InfoOnAFileThatCannotBeLoadedLogsAndFails) {
  std::ofstream(dir_ + "/notes.txt") << "notes";
  // Three kinds of failure: no such file, a file that is no plug-in, and a plug-in whose interface
  // has the wrong type. They share the status and the start of the message.
  for (const std::string& path : {dir_ + "/missing.plugin", dir_ + "/notes.txt", fixture("mistyped.plugin")}) {
    auto result = run({"info", path});
    EXPECT_EQ(result.status, 1) << path;
    EXPECT_TRUE(contains(result.out, "ERROR tamso_plugins: Failed to load plugin file: ")) << result.out;
    // This corner character starts a table, so its absence shows that no table was printed after
    // the error.
    EXPECT_FALSE(contains(result.out, "┌")) << result.out;
  }
  // The whole chain of causes, not only the outermost message.
  EXPECT_TRUE(contains(run({"info", dir_ + "/missing.plugin"}).out,
                       "ERROR tamso_plugins: Failed to load plugin file: Failed to load plugin file '" + dir_ +
                           "/missing.plugin': No such file or directory (os error 2)\n"));
  // Checks that the type error names the place of the mismatch, not just that loading failed.
  const auto mistyped = run({"info", fixture("mistyped.plugin")}).out;
  EXPECT_TRUE(contains(mistyped, "does not have the expected type: result: expected record {")) << mistyped;
}

TEST_F(TamsoPluginsTest, DefaultPluginsListsTheCorePluginsOfTheSettings) {
  // No settings have been written yet, so the table holds its header and no plug-ins, and that is
  // a success.
  auto empty = run({"default-plugins"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_TRUE(contains(empty.out, "│ Plugin ┆ Version ┆ Path │")) << empty.out;

  fs::create_directories(home_ + "/plugins");
  // The copy drops the version from the file name. The lookup goes by the name in the settings
  // plus ".plugin", and the 1.9.0 in the table has to come from the plug-in itself.
  fs::copy_file(fixture("oas-1.9.plugin"), home_ + "/plugins/oas.plugin");
  settings("core_plugins = ['oas']\n");
  auto listed = run({"default-plugins"});
  EXPECT_EQ(listed.status, 0) << listed.out;
  EXPECT_TRUE(contains(listed.out, "│ oas    ┆ 1.9.0   ┆ " + home_ + "/plugins/oas.plugin │")) << listed.out;

  // Replaces the settings above; oas.plugin is still in the folder but no longer asked for. One
  // missing core plug-in fails the command with no table at all, unlike installed-plugins, which
  // shows failures as rows.
  settings("core_plugins = ['nope']\n");
  auto missing = run({"default-plugins"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(contains(missing.out, "ERROR tamso_plugins: Failed to load the default plugins: Plugin 'nope' was not "
                                    "found: looked for 'nope.plugin' in '" + home_ +
                                        "/plugins' (the \"plugins\" folder of the home directory '" + home_ + "')"))
      << missing.out;
  EXPECT_FALSE(contains(missing.out, "┌"));
}

TEST_F(TamsoPluginsTest, InstalledPluginsListsEveryEntryWithFailuresAsRows) {
  std::string plugins = dir_ + "/installed";
  // The folder gets a subdirectory, a working plug-in and a text file. The two that cannot load
  // become rows with an empty version, and the command still succeeds.
  fs::create_directories(plugins + "/old");
  fs::copy_file(fixture("bare.plugin"), plugins + "/a.plugin");
  std::ofstream(plugins + "/notes.txt") << "notes";
  settings("plugin_dir = '" + plugins + "'\n");
  auto result = run({"installed-plugins"});
  EXPECT_EQ(result.status, 0);
  // The loaded plug-in is listed by its own name, bare, not by its file name a.plugin; entries
  // that fail to load are listed by file name. The longest of these, notes.txt, sets the column
  // width.
  EXPECT_TRUE(contains(result.out, "│ bare      ┆ 0.1.0   ┆ A plug-in for tests")) << result.out;
  EXPECT_TRUE(
      contains(result.out, "│ notes.txt ┆         ┆ ERROR: Failed to load plugin file '" + plugins + "/notes.txt'"))
      << result.out;
  EXPECT_TRUE(contains(result.out, "│ old       ┆         ┆ ERROR: Failed to load plugin file '" + plugins + "/old'"))
      << result.out;
}

TEST_F(TamsoPluginsTest, InstalledPluginsReportsADirectoryThatCannotBeListed) {
  // Nothing has created a plug-in folder, so the directory itself becomes the failing row, and the
  // status stays 0.
  auto missing = run({"installed-plugins"});
  EXPECT_EQ(missing.status, 0);
  EXPECT_TRUE(contains(missing.out, "│ plugins ┆         ┆ ERROR: No such file or directory (os error 2) │"))
      << missing.out;
  settings("plugin_dir = ''\n");
  auto empty = run({"installed-plugins"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_TRUE(contains(empty.out, "│ <ERROR> ┆ ")) << empty.out;
}

TEST_F(TamsoPluginsTest, LogLevelsAndFilters) {
  auto debug = run({"installed-plugins", "--log-level", "DEBUG"});
  EXPECT_EQ(debug.status, 0);
  auto dump = debug.out.find("=== Resolved Config ===");
  EXPECT_NE(dump, std::string::npos) << debug.out;
  // The settings dump has to come before the table, not merely appear somewhere in the output.
  EXPECT_LT(dump, debug.out.find("┌"));

  // The "Loading plugin" line is logged at INFO, so the warn level hides it.
  auto quiet = run({"info", fixture("bare.plugin")}, {{"LOG_LEVEL", "warn"}});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_FALSE(contains(quiet.out, "Loading plugin")) << quiet.out;

  // One filter is valid and one has an unknown level. The bad one is reported on stderr and
  // skipped, while the good one still silences plugin_manager and the run succeeds.
  settings("[log_filters]\nplugin_manager = 'warn'\na = 'loud'\n");
  auto filtered = run({"info", fixture("bare.plugin")});
  EXPECT_EQ(filtered.status, 0);
  EXPECT_FALSE(contains(filtered.out, "Loading plugin")) << filtered.out;
  EXPECT_TRUE(contains(filtered.err, "ignoring `a=loud`: ")) << filtered.err;
}

TEST_F(TamsoPluginsTest, SettingsThatDoNotParseFailAsUsage) {
  // The array is left open on purpose. The status is that of a usage error, but the message is
  // expected on stdout as a log line, where the argument errors above go to stderr.
  settings("core_plugins = [\n");
  auto result = run({"default-plugins"});
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(contains(result.out, "ERROR tamso_plugins: Failed to parse config - Failed to parse settings file \"" +
                                       home_ + "/tamso.config.toml\" as TOML: line 1, column 18: Error while parsing array"))
      << result.out;
  EXPECT_FALSE(contains(result.out, "┌"));
}

}  // namespace
}  // namespace tamso::testing
