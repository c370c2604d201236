#include "support/subprocess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <charconv>

namespace tamso {
namespace {

using namespace std::chrono_literals;

Subprocess shell(std::string script) {
  return {.path = "/bin/sh", .args = {"-c", std::move(script)}, .output = ChildOutput::Capture, .time_limit = 10s};
}

// The wait status is reported as the program ended; its input is fed while its output is read,
// so neither side waits on a full pipe.
TEST(RunSubprocess, ReportsHowTheProgramEnded) {
  const std::string large(1 << 20, 'x');
  struct Case {
    const char* name;
    Subprocess program;
    int exit_code;
    int signal;
    std::string output;
  } cases[] = {
      {"exit code", shell("echo out; exit 3"), 3, 0, "out\n"},
      {"signal", shell("kill -TERM $$"), 0, SIGTERM, ""},
      {"input echoed", {.path = "/bin/cat", .input = large, .output = ChildOutput::Capture, .time_limit = 10s}, 0, 0,
       large},
      {"empty input", {.path = "/bin/cat", .input = "", .output = ChildOutput::Capture, .time_limit = 10s}, 0, 0, ""},
      {"output discarded", {.path = "/bin/echo", .args = {"gone"}, .output = ChildOutput::Discard, .time_limit = 10s},
       0, 0, ""},
  };
  for (const auto& c : cases) {
    const auto run = run_subprocess(c.program);
    ASSERT_TRUE(run) << c.name;
    EXPECT_EQ(WIFEXITED(run->wait_status) ? WEXITSTATUS(run->wait_status) : 0, c.exit_code) << c.name;
    EXPECT_EQ(WIFSIGNALED(run->wait_status) ? WTERMSIG(run->wait_status) : 0, c.signal) << c.name;
    EXPECT_EQ(run->output, c.output) << c.name;
    EXPECT_FALSE(run->output_error) << c.name;
  }
}

// A program that cannot start and one still running at its time limit are failures of their kind.
TEST(RunSubprocess, FailsToStartOrAtTheTimeLimit) {
  const auto missing = run_subprocess({.path = "/nonexistent/program", .time_limit = 10s});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, SubprocessFailure::Kind::Spawn);
  EXPECT_EQ(missing.error().error, ENOENT);

  for (bool own_group : {false, true}) {
    const auto hung = run_subprocess({.path = "/bin/sleep", .args = {"30"}, .time_limit = 100ms,
                                      .own_process_group = own_group});
    ASSERT_FALSE(hung) << own_group;
    EXPECT_EQ(hung.error().kind, SubprocessFailure::Kind::TimeLimit) << own_group;
  }
}

// The program is waited for, not the end of its output: a child it leaves running with the pipe
// open does not hold the caller up to the time limit.
TEST(RunSubprocess, ReturnsWhenTheProgramEndsThoughAChildHoldsItsOutput) {
  const auto run = run_subprocess(shell("sleep 30 & echo $!"));
  ASSERT_TRUE(run) << (run ? 0 : static_cast<int>(run.error().kind));
  EXPECT_EQ(WEXITSTATUS(run->wait_status), 0);
  pid_t child = 0;
  std::from_chars(run->output.data(), run->output.data() + run->output.size(), child);
  ASSERT_GT(child, 0) << run->output;
  ::kill(child, SIGKILL);
}

}  // namespace
}  // namespace tamso
