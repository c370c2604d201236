// tamso-view as a process: command line, FILE checks and their messages, unreadable input.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "models/data_value.h"
#include "verifier/output_codec.h"
#include "verify_program/program_fixture.h"

namespace tamso::view_program {
namespace {

namespace fs = std::filesystem;
using verify_program::testing::ProcessResult;
using verify_program::testing::run_process;

// Gives each test an empty directory of its own and runs the viewer with that directory as its
// working directory. Tests can therefore pass short relative names, and the messages quote exactly
// those names.
class ViewProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The process id and the test name together keep tests apart when several run at once.
    dir_ = fs::temp_directory_path() / ("tamso-view-" + std::to_string(::getpid()) + "-" + test);
    // A directory left behind under the same name would bring old files into the test.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The vector is taken by value because the program path is put in front of it; the caller's list
  // stays as it was.
  ProcessResult view(std::vector<std::string> args) const {
    args.insert(args.begin(), TAMSO_VIEW_PATH);
    return run_process(args, {{"PATH", "/usr/bin:/bin"}}, dir_);
  }
  // The bytes come as a string_view, so zero bytes inside them are written too. The temporary
  // stream is closed at the end of the statement, so the file is complete before a viewer starts.
  void write(const std::string& name, std::string_view bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

TEST_F(ViewProgram, CommandLine) {
  // Both texts are prefixes, and an empty one matches any output. Help and version go to standard
  // output with status 0, usage errors to standard error with status 2. The case with both formats
  // names a file that does not exist and still gets 2, not the 1 of a failed file check: the
  // arguments are judged first.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_starts, err_starts;
  } cases[] = {
      {{"--version"}, 0, "verifier-cli 0.0.13\n", ""},
      {{"-h"}, 0, "Tamso Output Viewer\n", ""},
      {{"--help"}, 0, "Tamso Test Case Verifier Output Viewer\n", ""},
      {{}, 2, "", "Tamso Output Viewer\n"},
      {{"--json", "--yaml", "missing"}, 2, "", "error: the argument '--json' cannot be used with '--yaml'"},
      {{"--json"}, 2, "", "error: the following required arguments were not provided:"},
      {{"-j", "x"}, 2, "", "error: unexpected argument '-j' found"},
      {{"a", "b"}, 2, "", "error: unexpected argument 'b' found"},
      {{"--yaml", "--yaml", "x"}, 2, "", "error: the argument '--yaml' cannot be used multiple times"},
  };
  for (const auto& c : cases) {
    const auto run = view(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(run.out.starts_with(c.out_starts)) << run.out;
    EXPECT_TRUE(run.err.starts_with(c.err_starts)) << run.err;
  }
  // These texts stand further down in the long help, so they are searched for, not compared as a
  // prefix.
  const auto help = view({"--help"});
  EXPECT_NE(help.out.find("Usage: tamso-view [OPTIONS] <FILE>"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("Output in YAML format"), std::string::npos) << help.out;
}

// Each bad path is tried in all three output forms, and each must end with status 1, a message and
// nothing on standard output. The quoting file is built with an explicit length of 13 because its
// first byte is zero, where a plain C string would end.
TEST_F(ViewProgram, ChecksTheFileFirst) {
  fs::create_directory(dir_ / "folder");
  // The link exists but its target does not, and the viewer reports it like a missing file.
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  write("empty", "");
  write("junk", "this is not MessagePack");
  // The name is not valid UTF-8; the message shows U+FFFD for the bad byte. The literal is in two
  // pieces because the b, a and d that follow are hex digits and would join the escape.
  write("\xff" "bad-name", "");
  write("esc\x1b[2J", "");
  // The reader quotes a value of the wrong kind: here a string where the run's counters belong.
  write("quoting", std::string("\x00\x95\xa1t\xa8\x1b]0;own\x07", 13));
  // An expected text that ends in a line feed covers the message to its end; the others stop where
  // the reader's or the system's own wording begins.
  struct Case {
    std::string path, err;
  } cases[] = {
      {"missing", "ERROR: 'missing' does not exist.\n"},
      {"./dangling", "ERROR: './dangling' does not exist.\n"},
      {"folder", "ERROR: 'folder' is not a file.\n"},
      {"/dev/null", "ERROR: '/dev/null' is not a file.\n"},
      {"empty/inside", "ERROR: 'empty/inside' does not exist.\n"},
      {"\xff" "bad-name", "ERROR: Failed to read '\xef\xbf\xbd" "bad-name': "},
      {"empty", "ERROR: Failed to read 'empty': "},
      {"junk", "ERROR: Failed to read 'junk': "},
      {"esc\x1b[2J", "ERROR: Failed to read 'esc\\u{1b}[2J': "},
      {"quoting", "ERROR: Failed to read 'quoting': invalid type: string \"\\u{1b}]0;own\\u{7}\""},
  };
  for (const auto& c : cases) {
    // The empty form stands for the default text output. It is left out of the arguments below,
    // since an empty string would count as a file name.
    for (const char* form : {"--json", "--yaml", ""}) {
      std::vector<std::string> args{c.path};
      if (*form != '\0') args.insert(args.begin(), form);
      const auto run = view(args);
      EXPECT_EQ(run.status, 1) << c.path;
      EXPECT_EQ(run.out, "") << c.path;
      // The final line feed is checked apart from the prefix, as most of the prefixes stop before
      // the end of the message.
      EXPECT_TRUE(run.err.starts_with(c.err) && run.err.ends_with("\n") && run.err.size() > c.err.size() - 1)
          << c.path << ": " << run.err;
      // Neither a file name nor a value quoted from the file may carry a raw escape character into
      // the message.
      EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << c.path << ": " << run.err;
    }
  }
}

TEST_F(ViewProgram, UnreadableFilePassesTheChecksAndFailsToOpen) {
  write("locked", "x");
  // The file still exists and is a regular file, so the earlier checks pass and only opening it
  // can fail.
  fs::permissions(dir_ / "locked", fs::perms::none);
  // Other users need read and search permission on the directory, or the viewer running as nobody
  // would not even reach the file.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  // The command is built here and not through view(), because setpriv may have to stand before the
  // program path.
  std::vector<std::string> argv{TAMSO_VIEW_PATH, "locked"};
  // Root reads every file: run the viewer as nobody then.
  if (::geteuid() == 0) {
    // User and group both change, and the supplementary groups of root are dropped as well.
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  const auto run = run_process(argv, {{"PATH", "/usr/bin:/bin"}}, dir_);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "ERROR: Failed to read 'locked': Permission denied (os error 13)\n");
}

// A gigabyte of junk fails early: the reader stops at the first value that does not fit.
TEST_F(ViewProgram, LargeJunkFailsWithAMessage) {
  // A fixed seed gives the same junk on every run, so a failure can be repeated.
  std::mt19937 random(23);
  std::string head(1 << 20, '\0');
  for (char& c : head) c = static_cast<char>(random());
  head[0] = 1;  // a valid format number, so decoding gets past it
  write("junk", head);
  // Growing the file to 2^30 bytes makes everything after the first mebibyte read as zeros.
  fs::resize_file(dir_ / "junk", 1ull << 30);  // the rest is a hole: no disk is spent on it
  for (const char* form : {"", "--json", "--yaml"}) {
    const auto run = *form == '\0' ? view({"junk"}) : view({form, "junk"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("ERROR: Failed to read 'junk': ")) << run.err;
  }
}

// Reads everything `argv` writes to a pseudo-terminal until it exits.
std::string run_on_terminal(const std::vector<std::string>& argv, const fs::path& cwd) {
  int master = -1;
  // The child gets the terminal's slave end as standard input, output and error, so the viewer
  // finds itself on a terminal.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // The child leaves through _exit, so it never goes on into the test program's own code or exit
    // handlers.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    // execv wants a null-terminated array of pointers. They point into argv, which stays alive
    // until the call.
    std::vector<char*> words;
    for (const auto& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    ::execv(words[0], words.data());
    ::_exit(127);
  }
  std::string out;
  char buffer[4096];
  // Reading comes before waitpid, or a child with more output than the terminal buffers would
  // block for good. On Linux the master reports an error, not end of file, once the slave is
  // closed; the test for more than zero ends the loop either way.
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

// A results file must not drive the user's terminal: on a terminal the text form escapes control
// characters; into a pipe or file it writes the text as it is.
TEST_F(ViewProgram, TextFormEscapesControlCharactersOnATerminal) {
  verifier::Output output;
  output.timestamp = "2026-01-01T00:00:00Z";
  const auto value = models::DataValue::string("\x1b]0;owned\x07\x1b[2Jline\tone\nnext");
  // Both the file name and the value carry escape sequences, so both paths to the screen are
  // covered.
  output.operations = {{"pets\x1b[2J.yaml", {models::DataValue::map({{"output", value}})}}};
  write("results", *verifier::encode_results_file(output));

  const std::string shown = run_on_terminal({TAMSO_VIEW_PATH, "results"}, dir_);
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
  EXPECT_NE(shown.find("    pets\\u{1b}[2J.yaml:"), std::string::npos) << shown;
  // The terminal turns each line feed into CR LF.
  EXPECT_NE(shown.find("0: {output: \\u{1b}]0;owned\\u{7}\\u{1b}[2Jline\tone\r\nnext}"), std::string::npos) << shown;

  // The same file read through a pipe must keep the original bytes, so that other programs get the
  // text unchanged.
  const auto piped = view({"results"});
  EXPECT_NE(piped.out.find("0: {output: \x1b]0;owned\x07\x1b[2Jline\tone\nnext}"), std::string::npos) << piped.out;
}

}  // namespace
}  // namespace tamso::view_program
