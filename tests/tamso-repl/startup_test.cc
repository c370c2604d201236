// tamso-repl as a process: its two informational arguments, the start-up order and its failures,
// the prompt, the level words, the read loop's ends and the history file.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "tamso-repl/repl_fixture.h"

namespace tamso::repl::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process and judges it by its exit status, its output and the
// history file it leaves behind. Each test gets a fresh scratch world with settings and a session
// already in place, so a test that wants start-up to fail takes something away or adds a broken
// file first. Piped runs hand over all input at once and give back a finished result, while
// terminal runs have to wait for a prompt between one line and the next.
class ReplStartup : public ::testing::Test {
 protected:
  ReplStartup() {
    world_.write_settings();
    world_.store_session();
  }
  ReplWorld world_;
};

// --help wins over --version even when it comes later, and -h does not count as --help: beside it,
// --version still gives the answer. The whole output is compared, so no banner may come before the
// line.
TEST_F(ReplStartup, InformationalArgumentsPrintOneLineWhereverTheyStand) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"x", "--version", "--help"}, "Tamso Verifier REPL\n"},
      {{"--version"}, "0.0.13\n"},
      {{"-h", "--version", "extra"}, "0.0.13\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{TAMSO_REPL_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto result = verify_program::testing::run_process(argv, world_.environment(), world_.work());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, c.out);
  }
}

TEST_F(ReplStartup, WithoutASessionItEndsWithStatusThreeAfterTheBanner) {
  // Takes back the session that the fixture stored, so that start-up has nothing to authenticate
  // with.
  fs::remove(world_.dir_path() / "auth.tok");
  const auto result = world_.run_piped("verify\n");
  EXPECT_EQ(result.status, 3);
  EXPECT_TRUE(result.out.starts_with("<< Tamso Verifier REPL 0.0.13 >>\n")) << result.out;
  EXPECT_NE(result.err.find("tamso auth login"), std::string::npos) << result.err;
  // A missing duration line shows that the piped command never ran: start-up ended before the read
  // loop.
  EXPECT_EQ(result.out.find("Duration"), std::string::npos);
}

TEST_F(ReplStartup, PipedLinesRunUntilTheEndOfInput) {
  // Five lines go in: "--verbose", a blank one, "verify", "exit now" and "EXIT". None of them ends
  // the loop, so only the end of the pipe does, and failed commands leave the exit status at 0.
  const auto result = world_.run_piped("--verbose\n\nverify\nexit now\nEXIT\n");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  const std::string& out = result.out;
  EXPECT_TRUE(out.starts_with("<< Tamso Verifier REPL 0.0.13 >>\n")) << out;
  // Each line is a command with its own duration line: unknown words, blanks and "exit" with more.
  EXPECT_EQ(count_of(out, "Duration: "), 5u) << out;
  EXPECT_NE(out.find("Command failed: \x1b[31merror: unexpected argument '--verbose' found"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[1mKeys:\x1b[0m\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR tamso_repl: No test case loaded, use the 'test-file' command to load one\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("error: unexpected argument 'now' found"), std::string::npos) << out;
  // Command words are case-sensitive, so EXIT is an unknown subcommand and not a way out.
  EXPECT_NE(out.find("error: unrecognized subcommand 'EXIT'"), std::string::npos) << out;
  // The end of a pipe is reported in the same words as Ctrl-D on a terminal, and nothing may
  // follow it.
  EXPECT_TRUE(out.ends_with("<CTRL-D>\n")) << out;
}

TEST_F(ReplStartup, LogLinesAreColouredUnlessNoColorIsSetToAValue) {
  // An empty NO_COLOR counts the same as none at all. The removed variable needs kUnset, because
  // environment() sets NO_COLOR=1 unless told otherwise.
  const struct {
    std::string no_color;
    bool coloured;
  } cases[] = {{"1", false}, {"", true}, {kUnset, true}};
  for (const auto& c : cases) {
    const auto result = world_.run_piped("verify\n", {{"NO_COLOR", c.no_color}});
    // Both forms are looked for in each run and exactly one may be there. In a coloured line,
    // escape sequences stand between the level and the target, so the plain search text cannot
    // match it.
    EXPECT_EQ(result.out.find("\x1b[31mERROR\x1b[0m \x1b[2mtamso_repl\x1b[0m") != std::string::npos, c.coloured)
        << c.no_color << "\n" << result.out;
    EXPECT_EQ(result.out.find(" ERROR tamso_repl: No test case loaded") != std::string::npos, !c.coloured) << result.out;
  }
}

TEST_F(ReplStartup, ASettingsFileThatDoesNotParseFallsBackToDefaults) {
  // The broken file lies in the working directory while the good settings stay in XDG_CONFIG_HOME.
  // One file that does not parse is enough to lose the good settings as well, the tenant included.
  std::ofstream(world_.work() / "tamso.config.toml") << "this is = = not toml\n";
  const auto result = world_.run_piped("exit\n");
  EXPECT_NE(result.out.find("ERROR: Failed to parse config - \x1b[31m"), std::string::npos) << result.out;
  // The defaults have no tenant, so the start-up ends at the authentication set-up.
  EXPECT_EQ(result.status, 3) << result.out << result.err;
}

TEST_F(ReplStartup, LevelWordsSwitchWithoutADurationAndExitEndsTheLoop) {
  auto repl = world_.start();
  ASSERT_TRUE(repl->wait_prompt()) << repl->output();
  // The spaces around "debug" must not keep it from being taken as a level word. enter() waits for
  // the next prompt, so each line has finished before the following one is typed.
  for (const char* line : {"  debug  ", "verify", "trace", "info"}) ASSERT_TRUE(repl->enter(line)) << repl->output();
  EXPECT_NE(repl->output().find("Setting DEBUG mode\n"), std::string::npos) << repl->output();
  EXPECT_NE(repl->output().find("Setting TRACE mode\n"), std::string::npos) << repl->output();
  EXPECT_NE(repl->output().find("Setting INFO mode\n"), std::string::npos) << repl->output();
  // This line is typed without enter(), since no prompt follows it and the wait for one could not
  // succeed.
  repl->type("  exit \r");
  EXPECT_EQ(repl->wait_exit(), 0) << repl->output();
  // Of the five lines only "verify" is timed; the three level words and "exit" print no duration.
  EXPECT_EQ(count_of(repl->output(), "Duration: "), 1u) << repl->output();
  // Every line read is a history entry, the level words and exit included.
  EXPECT_EQ(read_file(world_.history()), "#V2\n  debug  \nverify\ntrace\ninfo\n  exit \n");
  struct stat file {};
  ASSERT_EQ(::stat(world_.history().c_str(), &file), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST_F(ReplStartup, CtrlCAndCtrlDEndTheLoopAndKeepTheHistory) {
  const struct {
    std::string key;
    std::string shown;
  } cases[] = {{"\x03", "<CTRL-C>\n"}, {"\x04", "<CTRL-D>\n"}};
  // Both runs share one world, so the second starts with the history that the first one wrote.
  for (const auto& c : cases) {
    auto repl = world_.start();
    ASSERT_TRUE(repl->wait_prompt()) << repl->output();
    ASSERT_TRUE(repl->enter("url http://127.0.0.1:1")) << repl->output();
    // The editor is at a fresh prompt here, so the key meets an empty line. Ctrl-D needs that:
    // inside a line it deletes a character and does not end the loop.
    repl->type(c.key);
    EXPECT_EQ(repl->wait_exit(), 0) << repl->output();
    EXPECT_NE(repl->output().find(c.shown), std::string::npos) << repl->output();
  }
  // The second run's line repeats the newest entry, so it is not added again.
  EXPECT_EQ(read_file(world_.history()), "#V2\nurl http://127.0.0.1:1\n");
}

TEST_F(ReplStartup, HistoryIsReadBackAndCappedAtTheNewestThousand) {
  fs::create_directories(world_.history().parent_path());
  std::ofstream out(world_.history());
  out << "#V2\n";
  // Fills the file exactly to the cap, from "old 0" to "old 999", so that each newly added entry
  // must push out the oldest one.
  for (int i = 0; i < 1000; ++i) out << "old " << i << "\n";
  // Closing flushes the stream; without it the program could start on a history that is only
  // partly written.
  out.close();
  auto repl = world_.start();
  ASSERT_TRUE(repl->wait_prompt()) << repl->output();
  ASSERT_TRUE(repl->enter("\x1b[A")) << repl->output();  // the newest entry again, through the arrow key
  ASSERT_TRUE(repl->enter("test-file C:\\a.yaml")) << repl->output();
  repl->type("exit\r");
  EXPECT_EQ(repl->wait_exit(), 0) << repl->output();
  // The error names the word "old", which was never typed, so the entry must have come from the
  // file.
  EXPECT_NE(repl->output().find("unrecognized subcommand 'old'"), std::string::npos) << repl->output();
  const std::string history = read_file(world_.history());
  // Recalling "old 999" repeats the newest entry and adds nothing. The "test-file" line and "exit"
  // add two, so "old 0" and "old 1" drop out and "old 2" comes first.
  EXPECT_TRUE(history.starts_with("#V2\nold 2\n")) << history.substr(0, 40);
  // A backslash is stored doubled: the typed C:\a.yaml stands in the file with two of them.
  EXPECT_TRUE(history.ends_with("old 999\ntest-file C:\\\\a.yaml\nexit\n")) << history.substr(history.size() - 60);
}

TEST_F(ReplStartup, ARunThatReadNoLineLeavesTheHistoryAloneAndAMissingFolderIsMade) {
  fs::create_directories(world_.history().parent_path());
  std::ofstream(world_.history()) << "#V2\nkept\n";
  auto repl = world_.start();
  ASSERT_TRUE(repl->wait_prompt()) << repl->output();
  // Ctrl-D at the first prompt ends the run before any line was read, so there is nothing to add.
  repl->type("\x04");
  EXPECT_EQ(repl->wait_exit(), 0);
  EXPECT_EQ(read_file(world_.history()), "#V2\nkept\n");

  // No .tamso folder yet: it is made, owner-only, and the history lands there.
  fs::remove_all(world_.history().parent_path());
  const auto result = world_.run_piped("verify\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out.find("Error"), std::string::npos) << result.out;
  EXPECT_EQ(read_file(world_.history()), "#V2\nverify\n");
  struct stat folder {};
  ASSERT_EQ(::stat(world_.history().parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(ReplStartup, AHistoryPathThatIsNoRegularFileIsReportedAndLeftAsItIs) {
  const fs::path target = world_.dir_path() / "elsewhere.txt";
  const struct {
    std::string name;
    // ASSERT_EQ needs a function that returns void. When it fails in here it leaves only the
    // lambda, and the case goes on.
    std::function<void()> make;
  } cases[] = {
      {"link to a file", [&] { fs::create_symlink(target, world_.history()); }},
      {"dangling link", [&] { fs::create_symlink(world_.dir_path() / "nowhere", world_.history()); }},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(world_.history().c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs the path free, because neither a link nor a FIFO can be created over an
    // existing entry. Removing the folder deletes a link itself and not the file it points to.
    fs::remove_all(world_.history().parent_path());
    fs::create_directories(world_.history().parent_path());
    std::ofstream(target) << "#V2\nsomeone else's\n";
    // Mode 0640 differs from the 0600 of a history file the program makes, so a permission change
    // that went through the link would show.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    c.make();
    const auto result = world_.run_piped("verify\n");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // The search text stops after "is", which leaves the reason open and lets one check serve all
    // the cases.
    EXPECT_NE(result.out.find("Error writing history file: \x1b[31m'" + world_.history().string() + "' is "),
              std::string::npos)
        << result.out;
    EXPECT_EQ(read_file(target), "#V2\nsomeone else's\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A write through the dangling link would have created the file it names.
    EXPECT_FALSE(fs::exists(world_.dir_path() / "nowhere"));
  }
}

TEST_F(ReplStartup, AHistoryFileLockedElsewhereIsLeftAloneWithAWarningNamingIt) {
  fs::create_directories(world_.history().parent_path());
  std::ofstream(world_.history()) << "#V2\nkept\n";
  // The lock belongs to this open file, so the descriptor must stay open until the run is over.
  // O_CLOEXEC keeps the child program from inheriting it.
  const int held = ::open(world_.history().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto result = world_.run_piped("verify\n");
  ::close(held);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  // The first warning comes from reading. The second follows from it: writing without the old
  // entries would lose them, so the file is not written either.
  for (const char* warning : {" WARN tamso_repl: History file '{}' is locked by another process; it is not read\n",
                              " WARN tamso_repl: History file '{}' could not be read, so it is not written\n"}) {
    EXPECT_NE(result.out.find(fmt::format(fmt::runtime(warning), world_.history().string())), std::string::npos)
        << result.out;
  }
  EXPECT_EQ(result.out.find("Error"), std::string::npos) << result.out;
  EXPECT_EQ(read_file(world_.history()), "#V2\nkept\n");
}

}  // namespace
}  // namespace tamso::repl::testing
