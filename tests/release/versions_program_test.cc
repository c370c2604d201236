// tamso-versions as a process in a scratch folder holding the real release tools and fake
// "tamso-*" programs.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "tamso-plugins/program_runner.h"

namespace tamso::release {
namespace {

namespace fs = std::filesystem;
using tamso::testing::run_program;

// The listing covers the folder the program lies in, so each test gets a private folder holding a
// copy of tamso-versions. Every expected listing therefore has a line for versions itself.
class VersionsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() /
            fmt::format("tamso-versions-{}-{}", ::getpid(), ::testing::UnitTest::GetInstance()->random_seed());
    fs::remove_all(home_);
    fs::create_directories(home_);
    fs::copy_file(TAMSO_VERSIONS_PATH, home_ / "tamso-versions");
  }
  void TearDown() override { fs::remove_all(home_); }

  // The stream is a temporary, closed at the end of its statement. That matters, because Linux
  // refuses to execute a file that is still open for writing.
  void script(const std::string& name, const std::string& body, fs::perms mode = fs::perms::owner_all) {
    std::ofstream(home_ / name) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(home_ / name, mode);
  }

  fs::path home_;
};

// The expected order is by byte value, so Zeta comes before the lower-case names and the empty
// name comes first. The broken link, the folder, the names with an extension and the file without
// the prefix must not appear.
TEST_F(VersionsProgram, ListsTheToolsBesideIt) {
  fs::copy_file(TAMSO_CHECK_VERSION_PATH, home_ / "tamso-check-version");
  fs::create_symlink(home_ / "tamso-check-version", home_ / "tamso-link");
  fs::create_symlink(home_ / "missing", home_ / "tamso-broken");
  fs::create_directory(home_ / "tamso-extra");
  script("tamso-view.sh", "echo no");
  script("tamso-view.exe", "echo no");
  script("other-tool", "echo no");
  script("tamso-", "echo empty-name");
  // White space around the output is trimmed, which leaves 1.2.3.
  script("tamso-Zeta", "printf '  1.2.3\\n\\n'");
  script("tamso-alpha", "exit 0");
  // Once a tool fails, its status is reported in place of whatever it printed, so "partial" must
  // not appear.
  script("tamso-three", "echo partial; exit 3");
  // A process ended by a signal has no exit code of its own; the listing shows 1 for it.
  script("tamso-killed", "kill -9 $$");
  // Without the execute permission the tool still gets a line, which holds the system's error and
  // the full path.
  script("tamso-noexec", "echo never", fs::perms::owner_read | fs::perms::owner_write);
  // Only the ends are trimmed: the inner line break and the space before b stay as they are.
  script("tamso-lines", "printf 'a\\n b\\n'");
  // A tool's standard error is passed through and not mixed into its line, which is why run.err
  // holds it below.
  script("tamso-loud", "echo 'to stderr' >&2; echo 1.0");

  const auto run = run_program(home_ / "tamso-versions", {}, home_.string());
  const std::string noexec = (home_ / "tamso-noexec").string();
  // Names are padded to 14 characters, so the empty one is shown as 14 spaces.
  EXPECT_EQ(run.out, "   " + std::string(14, ' ') + ": empty-name\n"
                     "   Zeta          : 1.2.3\n"
                     "   alpha         : \n"
                     "   check-version : 2603.0.11\n"
                     "   killed        : Command failed with exit code 1\n"
                     "   lines         : a\n b\n"
                     "   link          : 2603.0.11\n"
                     "   loud          : 1.0\n"
                     "   noexec        : Failed to run command '\x1b[33mnoexec\x1b[0m': "
                     "\x1b[31mPermission denied (os error 13)\x1b[0m for " + noexec + "\n"
                     "   three         : Command failed with exit code 3\n"
                     "   versions      : 2603.0.11\n");
  EXPECT_EQ(run.err, "to stderr\n");
  EXPECT_EQ(run.status, 0);
}

TEST_F(VersionsProgram, WidensTheColumnForALongName) {
  // The part after the prefix has 18 characters, more than the usual 14, so the column grows to 18
  // for every line, including the one for versions.
  script("tamso-a-name-of-20-bytes", "echo 9");
  const auto run = run_program(home_ / "tamso-versions", {}, home_.string());
  EXPECT_EQ(run.out, "   a-name-of-20-bytes: 9\n"
                     "   versions          : 2603.0.11\n");
}

// A tool that never finishes is killed after the time limit instead of holding up the listing,
// also when it passed its standard output on to a child.
TEST_F(VersionsProgram, StopsAToolThatNeverFinishes) {
  script("tamso-hang", "sleep 600");
  // The background sleep inherits the tool's standard output. Ending only the shell would leave
  // that output open for ten minutes, so the listing must not wait for it to close.
  script("tamso-hang-child", "sleep 600 &\nwait");
  // Even one after the other, two limits of 5 seconds add up to about 10, far below both the bound
  // of 60 and the sleeps of 600 seconds.
  const auto started = std::chrono::steady_clock::now();
  const auto run = run_program(home_ / "tamso-versions", {}, home_.string());
  EXPECT_EQ(run.out, "   hang          : Command did not finish within 5 seconds\n"
                     "   hang-child    : Command did not finish within 5 seconds\n"
                     "   versions      : 2603.0.11\n");
  EXPECT_EQ(run.status, 0);
  // Not a speed goal: without the limit the run would not end at all.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

// The limit is for the tool: one that ends at once but leaves a child holding its output is read
// when it ends.
TEST_F(VersionsProgram, ReadsAToolThatLeavesAChildHoldingItsOutput) {
  // The child keeps standard output open for 30 seconds after the tool has ended, so waiting for
  // the end of the output would run past the 5-second limit. Its standard error is redirected so
  // that it does not hold that one open as well.
  script("tamso-spawner", "echo 4.5.6\nsleep 30 2>/dev/null &\nexit 0");
  // Here the version is printed only after the child has started, so output written shortly before
  // the tool ends must still be collected.
  script("tamso-spawner-late", "sleep 30 2>/dev/null &\nsleep 0.2\necho 7.8.9");
  const auto run = run_program(home_ / "tamso-versions", {}, home_.string());
  EXPECT_EQ(run.out, "   spawner       : 4.5.6\n"
                     "   spawner-late  : 7.8.9\n"
                     "   versions      : 2603.0.11\n");
  EXPECT_EQ(run.status, 0);
}

TEST_F(VersionsProgram, AnswersOptionsAndRejectsOtherArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"-V"}, "2603.0.11\n", "", 0},
      {{"--help", "extra"},
       "Displays the versions of the Brenk testing CLI tools\n\n\x1b[1mUsage: brenk versions\x1b[0m [OPTIONS]\n\n"
       "\x1b[1mOptions:\x1b[0m\n   \x1b[1m-h, --help\x1b[0m\n        Print help\n   \x1b[1m-V, --version\x1b[0m\n"
       "        Print version\n\n",
       "", 0},
      {{"extra", "--help"}, "", "ERROR: Invalid arguments for the brenk versions command\n", 1},
      {{"-hV"}, "", "ERROR: Invalid arguments for the brenk versions command\n", 1},
  };
  // Rejection writes to standard error and leaves standard output empty, while help and version do
  // the reverse. The order counts: "extra --help" is rejected, but "--help extra" prints the help.
  for (const auto& c : cases) {
    const auto run = run_program(home_ / "tamso-versions", c.args, home_.string());
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.status, c.status);
  }
}

}  // namespace
}  // namespace tamso::release
