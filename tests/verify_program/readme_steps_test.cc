// The README's steps for testing a real server, followed as written on a scratch copy of the clone:
// only the placeholders are filled in (plug-ins, test files, tenant, server), everything on
// 127.0.0.1.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "verify_program/program_fixture.h"

namespace tamso::verify_program::testing {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The first ```sh block after `heading` in the README.
std::string readme_steps(std::string_view heading) {
  const std::string readme = read(fs::path(TAMSO_SOURCE_DIR) / "README.md");
  const auto section = readme.find(heading);
  // An empty result stands for a missing heading or block, which the test reports before it runs
  // anything.
  if (section == std::string::npos) return "";
  const auto open = readme.find("```sh\n", section);
  if (open == std::string::npos) return "";
  // The opening fence with its newline is six characters, so the content starts at `open + 6`. The
  // newline before the closing fence is not part of the result.
  const auto close = readme.find("\n```", open + 6);
  return readme.substr(open + 6, close - open - 6);
}

// Replaces the first occurrence only. A failed ASSERT leaves just this helper, so the test goes on
// with the text unchanged.
void replace(std::string& text, std::string_view placeholder, std::string_view value) {
  const auto at = text.find(placeholder);
  ASSERT_NE(at, std::string::npos) << "the README's steps no longer hold " << placeholder;
  text.replace(at, placeholder.size(), value);
}

TEST(ReadmeSteps, TestingARealServerWorksFromAFreshClone) {
  VerifyWorld world;
  std::string steps = readme_steps("To test a real server");
  ASSERT_FALSE(steps.empty()) << "no steps in the README";

  // The scratch copy: a clone whose build folder is this build, and the user's files elsewhere.
  const fs::path clone = world.dir() / "clone";
  fs::create_directories(clone);
  // The link lets the steps use paths under `build` without building the clone.
  fs::create_directory_symlink(TAMSO_BINARY_DIR, clone / "build");
  const fs::path mine = world.dir() / "mine";
  fs::create_directories(mine);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // steps read it.
  std::ofstream(mine / "pets.ops") << "listPets GET /pets List all pets\n";
  std::ofstream(mine / "your.yaml") << "tamso-testcase-file: v1\n"
                                       "title: Pets\n"
                                       "sources:\n"
                                       "  - {name: api, path: pets.ops}\n"
                                       "plugins:\n"
                                       "  - name: demo-ops\n"
                                       "operations:\n"
                                       "  list: {target: 'api:listPets', expected: {response: {statusCode: 200}}}\n";

  replace(steps, "/path/to/your-plugins", TAMSO_DEMO_PLUGIN_DIR);
  replace(steps, "/path/to/your-tests", mine.string());
  replace(steps, "https://your-tenant.example", world.service().url());
  replace(steps, "your-api-token", "api-token");
  replace(steps, "https://your-api.example", world.api_url());
  // Tests keep every endpoint on this machine.
  replace(steps, "plugin_dir = \"plugins\"\n",
          "plugin_dir = \"plugins\"\nmetrics_endpoint_url = \"http://127.0.0.1:9\"\n");

  // With `-e` the shell stops at a failing step, so a later success cannot hide it. TAMSO_HOME_DIR
  // is left out of the environment, unlike in VerifyWorld::run, so the steps must choose the home
  // directory themselves. They run with the clone as working directory, where their relative paths
  // resolve.
  const auto result = run_process({"/bin/bash", "-e", "-c", steps},
                                  {{"HOME", world.home().string()},
                                   {"XDG_CONFIG_HOME", (world.dir() / "xdg").string()},
                                   {"PATH", "/usr/bin:/bin"},
                                   {"NO_COLOR", "1"}},
                                  clone);
  EXPECT_EQ(result.status, 0) << steps << "\n" << result.out << result.err;
  EXPECT_NE(result.out.find("Executed 1 test case (1 passed, 0 failed)"), std::string::npos) << result.out;
  bool written = false;
  std::error_code error;
  const fs::path results = clone / "my-tests" / "results";
  // The error_code overloads keep a missing results folder from throwing: the iterator equals the
  // end, the loop is skipped, `written` stays false and the check below fails normally.
  for (fs::directory_iterator it(results, error), end; !error && it != end; it.increment(error)) {
    written |= it->path().filename().string().starts_with("verification.run.");
  }
  EXPECT_TRUE(written);
}

}  // namespace
}  // namespace tamso::verify_program::testing
