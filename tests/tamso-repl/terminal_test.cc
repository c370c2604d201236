// tamso-repl on a terminal, read as raw bytes: text that is not ASCII in the prompt, the line and
// the history whatever the character type of the environment, the prompt's style reset, the
// editing keys, and what standard input that cannot be read or holds a NUL does.

#include <gtest/gtest.h>

#include <string>

#include "tamso-repl/repl_fixture.h"

namespace tamso::repl::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Types raw key bytes at the line editor and compares the escape sequences and UTF-8 text that
// come back, then feeds the program input that is unreadable or holds a NUL. A terminal test waits
// for the first prompt, enters lines that each wait for the next prompt, and ends with a key or
// word that leaves the loop before it collects the exit status. Output piles up over a run, so a
// search for something new has to count occurrences or start at an offset.
const std::string kReset = "\x1b[0m";

// Settings and a session are ready before each test, so start-up gets as far as the read loop.
class ReplTerminal : public ::testing::Test {
 protected:
  ReplTerminal() {
    world_.write_settings();
    world_.store_session();
  }
  ReplWorld world_;
};

TEST_F(ReplTerminal, TitlesLinesAndHistoryOutsideAsciiWorkUnderAnyCharacterType) {
  // The titles cover UTF-8 characters of two, three and four bytes.
  for (const std::string title : {"Café", "日本", "A😀"}) {
    for (const std::string lang : {"C.UTF-8", "C", "POSIX"}) {
      SCOPED_TRACE(title + " under " + lang);
      // All nine pairs of title and language share one world, and the whole history is compared
      // below, so each pair has to start without one.
      fs::remove_all(world_.history().parent_path());
      world_.write("données.yaml", "tamso-testcase-file: v1\ntitle: " + title + "\noperations: {}\n");
      const std::string titled = kPromptStyle + "'" + title + "'> " + kReset;

      auto repl = world_.start({}, {{"LANG", lang}});
      ASSERT_TRUE(repl->wait_prompt()) << repl->output();
      ASSERT_TRUE(repl->enter("test-file données.yaml")) << repl->output();
      EXPECT_NE(repl->output().find("Test cases loaded from données.yaml"), std::string::npos) << repl->output();
      // The style sequence that opens a prompt can arrive before the title does, so the complete
      // prompt gets a wait of its own.
      EXPECT_TRUE(repl->wait_for(titled)) << repl->output();
      repl->type("exit\r");
      ASSERT_EQ(repl->wait_exit(), 0) << repl->output();
      EXPECT_EQ(read_file(world_.history()), "#V2\ntest-file données.yaml\nexit\n");

      // The entry comes back through the arrow key in the next run.
      auto again = world_.start({}, {{"LANG", lang}});
      ASSERT_TRUE(again->wait_prompt()) << again->output();
      // The newest entry is "exit", so it takes two presses of the up arrow to reach the
      // "test-file" line.
      ASSERT_TRUE(again->enter("\x1b[A\x1b[A")) << again->output();
      EXPECT_TRUE(again->wait_for(titled)) << again->output();
      again->type("\x04");
      EXPECT_EQ(again->wait_exit(), 0) << again->output();
    }
  }
}

TEST_F(ReplTerminal, ThePromptStyleEndsBeforeTheInputAndNothingIsLeftStyledOnAnyWayOut) {
  const struct {
    std::string keys;
    std::string shown;
  } ways_out[] = {{"exit\r", ""}, {"\x03", "<CTRL-C>\n"}, {"\x04", "<CTRL-D>\n"}};
  for (const auto& way : ways_out) {
    SCOPED_TRACE(way.shown);
    auto repl = world_.start();
    ASSERT_TRUE(repl->wait_prompt()) << repl->output();
    repl->type("verify\r");
    // The reset must stand directly between the prompt and the first typed letter, so that the
    // input is not shown in the prompt's style.
    ASSERT_TRUE(repl->wait_for(kPromptStyle + "> " + kReset + "v")) << repl->output();
    // Waits for the second prompt, so that the keys meet an empty line and "verify" has finished.
    ASSERT_TRUE(repl->wait_for(kPromptStyle, 2)) << repl->output();
    repl->type(way.keys);
    EXPECT_EQ(repl->wait_exit(), 0) << repl->output();
    const std::string out = repl->output();
    EXPECT_TRUE(out.ends_with(way.shown)) << out;
    // The last style sequence written is the reset: the user's shell is not left coloured.
    EXPECT_EQ(out.substr(out.rfind("\x1b[")).substr(0, kReset.size()), kReset) << out;
    // A caret form would be the terminal's own echo of the control key, which must not show up
    // beside the program's words.
    EXPECT_EQ(out.find("^D"), std::string::npos) << out;
    EXPECT_EQ(out.find("^C"), std::string::npos) << out;
  }
}

TEST_F(ReplTerminal, CtrlWDeletesBackToWhiteSpaceAndCtrlDDeletesUnderTheCursor) {
  const std::string missing = "Failed to load test case file: \x1b[31m'gone.yaml' does not exist";
  // Each key sequence has to end as a "test-file" command for gone.yaml. In the last one, Ctrl-A
  // goes to the start, nine times Ctrl-F passes the nine characters of "test-file", and Ctrl-D
  // then deletes the X under the cursor.
  const struct {
    std::string name;
    std::string keys;
  } cases[] = {
      {"Ctrl-W over / and .", "test-file ./tests/a.b.yaml\x17gone.yaml"},
      {"Ctrl-W after trailing spaces", "test-file other.yaml  \x17gone.yaml"},
      {"Ctrl-W up to an em space", "test-file\u2003x/y.yaml\x17gone.yaml"},
      {"Ctrl-W up to a no-break space", "test-file\u00a0x.yaml\x17gone.yaml"},
      {"Ctrl-D inside the line", "test-fileX gone.yaml\x01\x06\x06\x06\x06\x06\x06\x06\x06\x06\x04"},
  };
  auto repl = world_.start();
  ASSERT_TRUE(repl->wait_prompt()) << repl->output();
  for (const auto& c : cases) {
    // The expected message is the same in all the cases, so the search starts where the earlier
    // output ended.
    const std::size_t before = repl->output().size();
    ASSERT_TRUE(repl->enter(c.keys)) << c.name << "\n" << repl->output();
    EXPECT_NE(repl->output().find(missing, before), std::string::npos) << c.name << "\n" << repl->output().substr(before);
  }
  repl->type("exit\r");
  EXPECT_EQ(repl->wait_exit(), 0) << repl->output();
}

TEST_F(ReplTerminal, AnInputThatCannotBeReadIsReportedAndEndsTheLoopAfterAFewTries) {
  // A directory can be opened for reading, but each read from it fails, which gives an input error
  // and not an end of input.
  const auto result = world_.run_reading(world_.work());
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(count_of(result.out, "Input Error: \x1b[31mIs a directory\x1b[0m\n"), 3u) << result.out;
  EXPECT_EQ(result.out.find("<CTRL-D>"), std::string::npos) << result.out;
}

TEST_F(ReplTerminal, APipedLineWithANulByteIsTakenAsItIs) {
  // The s suffix keeps the NUL and the newline after it; a plain literal would be cut off at the
  // NUL.
  const auto result = world_.run_piped("test-file first-long-name.yaml\nurl\0\n"s);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("unrecognized subcommand 'url\0'"s), std::string::npos) << result.out;
  // The longer first line may appear only in its own error. A second hit would mean that leftovers
  // of it had slipped into the shorter line after it.
  EXPECT_EQ(count_of(result.out, "first-long-name"), 1u) << result.out;
}

}  // namespace
}  // namespace tamso::repl::testing
