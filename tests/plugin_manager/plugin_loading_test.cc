// Resolution and loading of plug-in files through the manager, with the test plug-ins built from C.

#include <gtest/gtest.h>

#include <fstream>

#include "manager_fixture.h"
#include "plugin_manager/wit/string_value.h"

namespace tamso::plugin_manager {
namespace {

using testing::fixture_plugin;
using testing::loaded;
using testing::ManagerTest;
using testing::RecordedLog;
namespace fs = std::filesystem;

// Adds nothing to ManagerTest; the tests use its home_ directory, settings_, install() and
// make_manager(). Settings are changed before make_manager() is called, so a test that needs other
// settings builds another manager.
class PluginLoadingTest : public ManagerTest {};

TEST_F(PluginLoadingTest, LoadsAPluginFileWithItsManifest) {
  // The recorder has to exist before the load, since the assertions at the end look for lines
  // written during it.
  RecordedLog log;
  auto manager = make_manager();
  auto plugin = loaded(manager->load_plugin_file(fixture_plugin("probe.plugin")));
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin->key(), "probe:1.0.0");
  EXPECT_EQ(wit::decode_string_value(plugin->manifest().description), "A plug-in for tests");
  EXPECT_EQ(plugin->manifest().interface_version, 3);
  EXPECT_EQ(plugin->manifest().capabilities.size(), 2u);
  EXPECT_EQ(plugin->path(), fixture_plugin("probe.plugin"));
  // find_first_not_of gives npos when no character falls outside the set, so together with the
  // size check the id must be four lower-case hex digits.
  EXPECT_EQ(plugin->id().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(plugin->id().size(), 4u);
  ASSERT_EQ(manager->running_plugins().size(), 1u);
  // Compares pointers: the manager must hold the very instance that the load returned.
  EXPECT_EQ(manager->running_plugins()[0], plugin);
  EXPECT_TRUE(log.contains("INFO plugin_manager: Loading plugin path=" + fixture_plugin("probe.plugin")));
  // The expected text stops at "time=" because the measured duration differs from run to run.
  EXPECT_TRUE(log.contains("DEBUG plugin_manager: Loaded plugin probe:1.0.0 time="));
}

TEST_F(PluginLoadingTest, FilesThatAreNoComponentFailWithTheRuntimeCause) {
  auto manager = make_manager();
  std::string text = home_ + "/notes.txt";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the manager reads it.
  std::ofstream(text) << "not a component";
  std::string truncated = home_ + "/truncated.plugin";
  {
    std::ifstream in(fixture_plugin("probe.plugin"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Half of a valid plug-in keeps the right beginning, so this input fails later in the reading
    // than plain text does.
    std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  // Text, a cut-off plug-in, a missing path and a directory share one outer message. The causes
  // differ by kind, so the loop only requires that there is one.
  for (const std::string& path : {text, truncated, home_ + "/missing.plugin", home_}) {
    auto result = manager->load_plugin_file(path);
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().message(), "Failed to load plugin file '" + path + "'");
    EXPECT_FALSE(result.error().causes().empty()) << path;
  }
  // full() joins the message and its cause with ": ", which is how the system error text ends up
  // behind the path.
  EXPECT_EQ(manager->load_plugin_file(home_ + "/missing.plugin").error().full(),
            "Failed to load plugin file '" + home_ + "/missing.plugin': No such file or directory (os error 2)");
  EXPECT_TRUE(manager->running_plugins().empty());
}

TEST_F(PluginLoadingTest, AMistypedManifestExportFailsTheLoad) {
  auto manager = make_manager();
  auto result = manager->load_plugin_file(fixture_plugin("mistyped.plugin"));
  ASSERT_FALSE(result);
  // Only the name of the export is searched for, so the test does not depend on the rest of the
  // error's wording.
  EXPECT_NE(result.error().full().find("get-manifest"), std::string::npos) << result.error().full();
  EXPECT_TRUE(manager->running_plugins().empty());
}

TEST_F(PluginLoadingTest, AnImportTheHostLacksFailsInstantiation) {
  auto manager = make_manager();
  auto result = manager->load_plugin_file(fixture_plugin("basic.wasm"));
  ASSERT_FALSE(result);
  // A failure at this stage names the plug-in by its file name, not by a name:version key. The
  // import that could not be met appears only in the full text.
  EXPECT_EQ(result.error().message(), "Failed to instantiate plugin basic.wasm");
  EXPECT_NE(result.error().full().find("test:fixtures/host"), std::string::npos) << result.error().full();
}

// Versions compare as text, not as numbers: "1.9.0" beats "1.10.0" because '9' is greater than '1'
// at the third character. A plain "oas" therefore finds 1.9.0. Names must match whole, so "oa"
// finds nothing and "oas" is not answered by oas-extra, although that has the greater version
// 9.0.0.
TEST_F(PluginLoadingTest, LookupWithoutAVersionTakesTheGreatestVersionText) {
  auto manager = make_manager();
  loaded(manager->load_plugin_file(fixture_plugin("oas-1.10.plugin")));
  loaded(manager->load_plugin_file(fixture_plugin("oas-1.9.plugin")));
  loaded(manager->load_plugin_file(fixture_plugin("oas-extra.plugin")));
  struct Case {
    std::string dependency;
    std::string found;  // empty: none
  };
  for (const auto& [dependency, found] : std::vector<Case>{{"oas", "oas:1.9.0"},
                                                           {"oas:1.10.0", "oas:1.10.0"},
                                                           {"oas:2.0.0", ""},
                                                           {"oa", ""},
                                                           {"oas-x", ""},
                                                           {"oas-extra", "oas-extra:9.0.0"}}) {
    auto plugin = manager->lookup_plugin(models::PluginDependency::parse(dependency));
    // A lookup without a match gives a null plug-in, which is turned into the empty string the
    // table uses.
    EXPECT_EQ(plugin ? plugin->key() : "", found) << dependency;
  }
  std::vector<std::string> keys;
  for (const auto& plugin : manager->running_plugins()) keys.push_back(plugin->key());
  // The running plug-ins come back in key order, not load order. '-' sorts before ':', so
  // oas-extra precedes both oas keys, and 1.10.0 precedes 1.9.0 as text.
  EXPECT_EQ(keys, (std::vector<std::string>{"oas-extra:9.0.0", "oas:1.10.0", "oas:1.9.0"}));
}

TEST_F(PluginLoadingTest, TheSameKeyTwiceKeepsTheRunningInstance) {
  std::string dir = home_ + "/plugins";
  // The same plug-in under two file names: each name resolves to its own file, and the clash shows
  // only once the manifest gives the key probe:1.0.0 a second time.
  install("probe.plugin", dir, "a.plugin");
  install("probe.plugin", dir, "b.plugin");
  settings_.plugin_dir = dir;
  auto manager = make_manager();
  RecordedLog log;
  auto plugins = load_plugin_by_name(*manager, {"a", "b"});
  ASSERT_TRUE(plugins) << plugins.error().full();
  ASSERT_EQ(plugins->size(), 2u);
  // Both requests are answered, in order, with the same instance, so a caller gets one result per
  // name even when two names lead to one plug-in.
  EXPECT_EQ((*plugins)[0], (*plugins)[1]);
  EXPECT_EQ(manager->running_plugins().size(), 1u);
  EXPECT_TRUE(log.contains("Plugin probe:1.0.0 already loaded, returning existing instance"));
  // Loading by name also files the plug-in's capabilities in the catalogue, with the full key as
  // owner.
  EXPECT_TRUE(manager->catalogue().entry_by_key("operation-file/openapi"));
  EXPECT_EQ(manager->catalogue().entry_by_key("data-format/json")->owner, "probe:1.0.0");
}

// The message for a plug-in found nowhere: every place looked in, and how to change them.
std::string not_found(const std::string& name, const std::string& directory, const std::string& chosen_by) {
  // The suffix ".plugin" belongs to the directory lookup only; in the working directory the bare
  // name is tried. The working directory is read at run time, so the expected text holds wherever
  // the test is started.
  return "Plugin '" + name + "' was not found: looked for '" + name + ".plugin' in '" + directory + "' (" + chosen_by +
         ") and for the file '" + name + "' in the working directory '" + fs::current_path().string() +
         "'. Put the plug-in there, or set plugin_dir (or --tamso-home-dir) to the folder that holds it";
}

TEST_F(PluginLoadingTest, LoadingByNameResolvesInThePluginDirectory) {
  std::string plugin_dir = home_ + "/custom";
  // Both "oas" and "oas.plugin" exist in the directory, with different versions inside, so the
  // loaded key tells which was taken: the exact name wins and gives 1.9.0.
  install("oas-1.9.plugin", plugin_dir, "oas");
  install("oas-1.10.plugin", plugin_dir, "oas.plugin");
  // Serves two cases: it is found through the home directory's default folder when plugin_dir is
  // unset, and it is the file that "../plugins/probe" would reach from the custom directory. That
  // name is refused all the same.
  install("probe.plugin", home_ + "/plugins", "probe.plugin");
  std::string direct = home_ + "/direct.plugin";
  // Lies outside the plug-in directory, so it can be loaded only because a name may itself be the
  // path of a file.
  fs::copy_file(fixture_plugin("oas-extra.plugin"), direct);
  struct Case {
    std::optional<std::string> plugin_dir;
    std::string name;
    std::string outcome;  // the key loaded or the error
  };
  std::vector<Case> cases{
      {plugin_dir, "oas", "oas:1.9.0"},
      {plugin_dir, direct, "oas-extra:9.0.0"},
      {plugin_dir, "nope", not_found("nope", plugin_dir, "the plugin_dir setting")},
      {plugin_dir, "../plugins/probe",
       "Plugin name '../plugins/probe' is not a plain file name, so it is not looked up in the plugin directory '" +
           plugin_dir + "'"},
      {std::nullopt, "probe", "probe:1.0.0"},
      {std::nullopt, "nope",
       not_found("nope", home_ + "/plugins", "the \"plugins\" folder of the home directory '" + home_ + "'")},
  };
  for (const auto& c : cases) {
    settings_.plugin_dir = c.plugin_dir;
    // A new manager per case keeps plug-ins loaded by one case from answering the next, and picks
    // up the changed setting.
    auto manager = make_manager();
    auto plugins = load_plugin_by_name(*manager, {c.name});
    EXPECT_EQ(plugins ? (*plugins)[0]->key() : plugins.error().full(), c.outcome) << c.name;
  }
  // A dependency found nowhere names the same places.
  for (const auto& c : cases) {
    // The version "1.0" in the dependency does not show in the error, which must equal the text
    // that loading by name gives.
    if (c.name != "nope") continue;
    settings_.plugin_dir = c.plugin_dir;
    EXPECT_EQ(make_manager()->load_plugin(models::PluginDependency::parse("nope:1.0")).error().full(), c.outcome);
  }
}

TEST_F(PluginLoadingTest, ABrokenFileFoundByNameReportsItsOwnMessagePerEntryPoint) {
  fs::create_directories(home_ + "/plugins");
  std::ofstream(home_ + "/plugins/json.plugin") << "broken";
  // With no plugin_dir set, the broken file in the default folder ends in a general message whose
  // wording depends on the entry point. The actual load failure goes to the debug log, where a
  // dependency without a version is written "json:*".
  auto manager = make_manager();
  RecordedLog log;
  EXPECT_EQ(load_plugin_by_name(*manager, {"json"}).error().full(),
            "Don't know how to resolve plugin 'json', the plugin directory is not set or the plugin file was not "
            "found (was looking for 'json.plugin').");
  EXPECT_EQ(manager->load_plugin(models::PluginDependency::parse("json")).error().full(),
            "Unable to resolve the plugin as the plugin directory is not set or the file for plugin 'json' was not "
            "found (was looking for 'json.plugin').");
  EXPECT_TRUE(log.contains("DEBUG plugin_manager: Failed to load plugin json:*: Failed to load plugin file '"));

  settings_.plugin_dir = home_ + "/plugins";
  // With plugin_dir set, the error names the dependency and carries the file's load failure as its
  // first cause.
  auto with_dir = make_manager();
  auto error = with_dir->load_plugin(models::PluginDependency::parse("json:1.0")).error();
  EXPECT_EQ(error.message(), "Failed to load plugin json:1.0");
  EXPECT_EQ(error.causes().at(0), "Failed to load plugin file '" + home_ + "/plugins/json.plugin'");
  EXPECT_EQ(with_dir->load_plugin(models::PluginDependency::parse("../plugins/json")).error().full(),
            "Failed to load plugin ../plugins/json:*: Plugin name '../plugins/json' is not a plain file name, so it "
            "is not looked up in the plugin directory '" +
                home_ + "/plugins'");
}

TEST_F(PluginLoadingTest, ADependencyNamingAFileLoadsItAndGetOrLoadReusesTheRunningOne) {
  auto manager = make_manager();
  // The name field holds a file path here and no version is given; the plug-in's key still comes
  // from its manifest.
  auto plugin = loaded(manager->get_or_load_plugin(
      models::PluginDependency{fixture_plugin("oas-1.9.plugin"), std::nullopt, std::nullopt}));
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin->key(), "oas:1.9.0");
  // Unlike load_plugin_by_name, this call files no capabilities in the catalogue.
  EXPECT_TRUE(manager->catalogue().entries().empty());
  // Recording starts after the first load, so a "Loading plugin" line could come only from the
  // second request, which must find the running instance by its manifest name.
  RecordedLog log;
  EXPECT_EQ(loaded(manager->get_or_load_plugin(models::PluginDependency::parse("oas"))), plugin);
  EXPECT_FALSE(log.contains("Loading plugin"));
}

TEST_F(PluginLoadingTest, ListsEveryEntryOfADirectory) {
  std::string dir = home_ + "/plugins";
  install("bare.plugin", dir, "a.plugin");
  std::ofstream(dir + "/notes.txt") << "notes";
  fs::create_directories(dir + "/old");
  auto manager = make_manager();
  auto entries = manager->list_installed_plugins(dir);
  // Nothing is filtered by suffix or type: the text file and the subdirectory are listed too, each
  // with its own error. The count is checked first because the map below would merge repeated
  // paths.
  ASSERT_EQ(entries.size(), 3u);
  // Keyed by path, so the comparison does not depend on the order in which the directory is read.
  std::map<std::string, std::string> outcomes;
  for (const auto& entry : entries)
    outcomes[entry.path] = entry.outcome
                               ? entry.outcome->name + " " + entry.outcome->version + " " + entry.outcome->description
                               : entry.outcome.error().message();
  EXPECT_EQ(outcomes, (std::map<std::string, std::string>{
                          {dir + "/a.plugin", "bare 0.1.0 A plug-in for tests"},
                          {dir + "/notes.txt", "Failed to load plugin file '" + dir + "/notes.txt'"},
                          {dir + "/old", "Failed to load plugin file '" + dir + "/old'"}}));

  // A directory that cannot be read gives one entry that holds the directory's own path and the
  // error, not an empty list.
  auto missing = manager->list_installed_plugins(home_ + "/none");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].path, home_ + "/none");
  EXPECT_EQ(missing[0].outcome.error().full(), "No such file or directory (os error 2)");
}

TEST_F(PluginLoadingTest, AnOutputDirectoryThatCannotBeOpenedFailsTheLoad) {
  // The plug-in file itself is valid; the load fails on the output directory alone, as the second
  // load with an existing directory confirms.
  settings_.output_dir = home_ + "/no-such-dir";
  auto manager = make_manager();
  EXPECT_EQ(manager->load_plugin_file(fixture_plugin("bare.plugin")).error().full(),
            "Failed to open the directory '" + home_ + "/no-such-dir': No such file or directory");
  settings_.output_dir = home_;
  EXPECT_TRUE(make_manager()->load_plugin_file(fixture_plugin("bare.plugin")));
}

}  // namespace
}  // namespace tamso::plugin_manager
