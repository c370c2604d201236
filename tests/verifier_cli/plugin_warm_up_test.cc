// Whether a test case file names plug-ins, judged from its text before it is parsed.

#include "verifier_cli/plugin_warm_up.h"

#include <gtest/gtest.h>

namespace tamso::verifier_cli {
namespace {

// The judgement rests on raw text, so the table sets each way of giving `plugins` a value beside
// its near misses. An empty flow list, a null, and a key followed by another key at column zero
// must all give false. A `- item` at column zero still belongs to the key above it.
TEST(NamesPlugins, JudgesTheTopLevelKey) {
  const struct {
    const char* name;
    const char* text;
    bool expected;
  } cases[] = {
      {"flow list", "title: x\nplugins: [{name: http-ops}]\n", true},
      {"block list", "plugins:\n  - name: http-ops\noperations: {}\n", true},
      {"block list at the key's indentation", "plugins:\n- http-ops\n", true},
      {"block list after a comment and a blank line", "plugins: # the ops\n\n  # first\n  - http-ops\n", true},
      {"empty flow list", "plugins: []\noperations: {}\n", false},
      {"null", "plugins: ~\n", false},
      {"key without a value at the end", "title: x\nplugins:", false},
      {"key followed by another key", "plugins:\noperations: {}\n", false},
      {"nested key", "operations:\n  op:\n    plugins: [a]\n", false},
      {"no key", "title: x\noperations: {}\n", false},
      {"windows line ends", "plugins:\r\n  - a\r\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(names_plugins(c.text), c.expected) << c.name;
}

// The path does not exist, so a true can come only from the command line or the settings, and an
// unreadable file must count as naming none.
TEST(RunLoadsPlugins, CountsCommandLineAndSettingsWithoutFiles) {
  Cli cli;
  config::Settings settings;
  cli.test_files = {"/nonexistent/test.yaml"};
  EXPECT_FALSE(run_loads_plugins(cli, settings));
  // A list that is set but empty counts the same as no list.
  settings.core_plugins = std::vector<std::string>{};
  EXPECT_FALSE(run_loads_plugins(cli, settings));
  settings.core_plugins = std::vector<std::string>{"http-ops"};
  EXPECT_TRUE(run_loads_plugins(cli, settings));
  settings.core_plugins.reset();
  cli.plugins = {"json-format"};
  EXPECT_TRUE(run_loads_plugins(cli, settings));
}

}  // namespace
}  // namespace tamso::verifier_cli
