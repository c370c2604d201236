// tamso-init as a user meets it: under tmux at fixed sizes (Welcome, the help popup, Esc, resizing,
// Ctrl+X, signals, bad input) with the terminal's modes and screen checked afterwards, and as a
// plain subprocess for its command line.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "tamso-plugins/program_runner.h"
#include "tmux_fixture.h"

namespace tamso::testing {
namespace {

// Checks what the program does to the terminal it runs on, and what its command line returns
// without one. The terminal tests wait for a known text before each next step, end the program by
// key, signal or refusal, and pass the pane to expect_terminal_restored, which compares the modes
// saved before and after. That comparison needs the program to have ended, so wait_exit comes
// first. The command line tests use no pane: a fixture runs the program in a scratch directory and
// a table gives the expected status and output.
constexpr const char* kProgram = TAMSO_INIT_PROGRAM;
constexpr const char* kTagline = "Guided onboarding for Tamso contract testing";

// `stty -a` without its first line, which holds the window size.
std::string modes_without_size(const std::string& stty) { return stty.substr(stty.find('\n') + 1); }

// The program ended and the terminal is as it was before it started.
void expect_terminal_restored(const TmuxPane& pane) {
  // Without this check two empty captures would compare equal and the test would pass with nothing
  // compared.
  EXPECT_FALSE(pane.modes_before().empty());
  EXPECT_EQ(modes_without_size(pane.modes_after()), modes_without_size(pane.modes_before()));
  EXPECT_EQ(pane.display("#{alternate_on}"), "0");
}

TEST(TamsoInitTerminal, WelcomeHelpEscAndCtrlX) {
  TmuxPane pane(kProgram, {}, 80, 24);
  ASSERT_TRUE(pane.wait_for(kTagline)) << pane.capture() << pane.stderr_text();
  const std::string welcome = pane.capture();
  EXPECT_NE(welcome.find("⏎  Start  ^X  Exit"), std::string::npos);
  EXPECT_NE(welcome.find("░░░░░░░░░       ░░░"), std::string::npos);  // the top banner row, slanted right
  // Seeing 1 while the program runs gives the 0 after its exit a meaning.
  EXPECT_EQ(pane.display("#{alternate_on}"), "1");

  pane.send_keys({"?"});
  ASSERT_TRUE(pane.wait_for("Keyboard Shortcuts")) << pane.capture();
  EXPECT_NE(pane.capture().find("Toggle this help"), std::string::npos);
  pane.send_keys({"Escape"});
  // Passing false waits for the text to go away instead of to appear.
  ASSERT_TRUE(pane.wait_for("Keyboard Shortcuts", false)) << pane.capture();
  EXPECT_NE(pane.capture().find(kTagline), std::string::npos);  // Esc closed the help, it did not quit

  pane.send_keys({"C-x"});
  EXPECT_EQ(pane.wait_exit(), 0);
  expect_terminal_restored(pane);
  EXPECT_EQ(pane.stderr_text(), "");
}

TEST(TamsoInitTerminal, ResizeBelowTheMinimumAndBackKeepsTheScreen) {
  TmuxPane pane(kProgram, {}, 80, 24);
  ASSERT_TRUE(pane.wait_for(kTagline)) << pane.capture();
  // Leaving Welcome first shows that the current step outlives the resize; a program that started
  // over would show Welcome again.
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("Authentication Setup")) << pane.capture();
  // One column short with rows to spare, so the width alone must trigger the message. The way back
  // goes to exactly 80x24, which has to be accepted.
  pane.resize(79, 40);
  ASSERT_TRUE(pane.wait_for("Terminal too small")) << pane.capture();
  EXPECT_NE(pane.capture().find("Minimum size: 80x24"), std::string::npos);
  pane.resize(80, 24);
  ASSERT_TRUE(pane.wait_for("Authentication Setup")) << pane.capture();
  EXPECT_EQ(pane.capture().find("Terminal too small"), std::string::npos);
  pane.send_keys({"C-x"});
  EXPECT_EQ(pane.wait_exit(), 0);
  expect_terminal_restored(pane);
}

TEST(TamsoInitTerminal, SurvivesATinyWindowAKeyBurstAndInvalidUtf8) {
  TmuxPane pane(kProgram, {}, 1, 1);
  pane.resize(2, 2);
  // A 2x2 window has room for only the first two letters of "Terminal too small".
  ASSERT_TRUE(pane.wait_for("Te")) << pane.capture() << pane.stderr_text();
  pane.resize(80, 24);
  ASSERT_TRUE(pane.wait_for(kTagline)) << pane.capture();
  pane.send_keys({"-l", std::string(10000, 'a')});
  // tmux's -H sends raw bytes given in hex. ff and fe never occur in UTF-8, c3 lacks its
  // continuation byte before 28, and ed a0 80 encodes a surrogate.
  pane.send_keys({"-H", "ff", "fe", "c3", "28", "ed", "a0", "80"});
  pane.send_keys({"?"});
  // The popup can open only once the input ahead of the question mark has been worked through,
  // hence the longer limit.
  ASSERT_TRUE(pane.wait_for("Keyboard Shortcuts", true, std::chrono::seconds(30))) << pane.capture();
  pane.send_keys({"C-x"});
  EXPECT_EQ(pane.wait_exit(std::chrono::seconds(30)), 0);
  expect_terminal_restored(pane);
}

TEST(TamsoInitTerminal, SignalsEndTheProgramWithTheTerminalRestored) {
  for (int signo : {SIGTERM, SIGHUP, SIGINT}) {
    TmuxPane pane(kProgram, {}, 80, 24);
    ASSERT_TRUE(pane.wait_for(kTagline)) << pane.capture();
    const int pid = pane.program_pid();
    // kill with 0 would signal the test's own process group, and a negative number another group
    // or every process it may reach, so a missing pid must stop the test here.
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, signo), 0);
    // The status follows the shell's convention: SIGHUP is 1 and gives 129, SIGINT 2 gives 130,
    // SIGTERM 15 gives 143.
    EXPECT_EQ(pane.wait_exit(), 128 + signo) << signo;
    expect_terminal_restored(pane);
  }
}

TEST(TamsoInitTerminal, DumbTerminalIsRefusedWithoutTouchingIt) {
  TmuxPane pane(kProgram, {}, 80, 24, {{"TERM", "dumb"}});
  // No key is sent: the program has to end by itself.
  EXPECT_EQ(pane.wait_exit(), 1);
  EXPECT_EQ(pane.stderr_text(),
            "Error: tamso-init cannot run on a terminal of type 'dumb': it needs cursor movement and colours\n");
  expect_terminal_restored(pane);
}

// Gives each test an empty working directory and removes it afterwards. The process id in the name
// keeps test processes running at the same time apart, and clearing the path first drops leftovers
// from an earlier process with the same id.
class TamsoInitCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tamso-init-cli-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  ProgramRun run(std::vector<std::string> args) { return run_program(kProgram, args, dir_.string()); }
  std::filesystem::path dir_;
};

TEST_F(TamsoInitCommandLine, StatusesOfTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_contains, err_contains;
  };
  // Status 2 marks arguments that were not accepted, 1 a wizard that could not start. The -vvvvv
  // row gets 1, so the flag itself is accepted and the run goes on to the terminal check.
  const Case cases[] = {
      {{"--version"}, 0, "tamso-init 0.1.4", ""},
      {{"-V"}, 0, "tamso-init 0.1.4", ""},
      {{"--help"}, 0, "Tamso project initialization and scaffolding CLI", ""},
      {{"--unknown"}, 2, "", "unexpected argument '--unknown' found"},
      {{"copy-prompt"}, 2, "", "PROMPT_TYPE"},
      {{"copy-prompt", "other"}, 2, "", "[possible values: fix-tests, generate-tests]"},
      // Without a terminal on standard input and output the wizard refuses to start.
      {{}, 1, "", "Error: tamso-init needs an interactive terminal: standard input and output must be a terminal\n"},
      {{"-vvvvv"}, 1, "", "needs an interactive terminal"},
  };
  for (const Case& c : cases) {
    const ProgramRun r = run(c.args);
    // The row without arguments has no first element to read, so it gets a fixed name.
    const std::string name = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.status, c.status) << name << "\n" << r.out << r.err;
    // An empty expected text is found at position 0 of any output, so a row with "" leaves that
    // stream unchecked.
    EXPECT_NE(r.out.find(c.out_contains), std::string::npos) << name << ": " << r.out;
    EXPECT_NE(r.err.find(c.err_contains), std::string::npos) << name << ": " << r.err;
  }
}

}  // namespace
}  // namespace tamso::testing
