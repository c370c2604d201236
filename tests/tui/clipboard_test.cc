// The clipboard: which tools are chosen, what happens when they fail or hang, and a real round
// trip through xclip on a virtual X display.

#include "tui/clipboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "xvfb_display.h"

extern char** environ;

namespace tamso::tui {
namespace {

namespace fs = std::filesystem;

cli::Environment env_of(std::map<std::string, std::string> vars) {
  // The map is captured by value, so the returned function outlives the argument. A missing name
  // gives nullopt and an empty value gives an empty string, which lets a case tell unset from
  // empty.
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Puts shell scripts in place of the real clipboard tools. They share one log, which shows which
// tools ran, in what order, with which arguments and input.
class FakeTools : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tui-clipboard-" + std::to_string(::getpid()));
    fs::remove_all(dir_);  // a crashed run may have left one
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // A tool that appends its arguments and input to a log, then exits with `status`.
  void tool(const std::string& name, int status = 0) {
    const fs::path path = dir_ / name;
    // The arguments get a line of their own, while the input is copied as it is, with no line feed
    // added. The stream closes with the statement, so the script is complete before it is made
    // executable and run.
    std::ofstream(path) << "#!/bin/sh\necho \"" << name << " $*\" >> " << (dir_ / "log").string()
                        << "\ncat >> " << (dir_ / "log").string() << "\nexit " << status << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  // When no tool has run there is no log file, and the result is an empty string.
  std::string log() const {
    std::ifstream in(dir_ / "log");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path dir_;
};

TEST_F(FakeTools, PicksToolsByDisplayAndPath) {
  tool("xclip");
  tool("xsel");
  tool("wl-copy");
  tool("wl-paste");
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> tools;
  };
  // The first directory does not exist, so the search has to go on to the second entry of PATH.
  const std::string path = "/nonexistent:" + dir_.string();
  const Case cases[] = {
      {"X11", {{"DISPLAY", ":5"}, {"PATH", path}}, {"xclip", "xsel"}},
      {"Wayland first", {{"DISPLAY", ":5"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"PATH", path}}, {"wl-copy", "xclip", "xsel"}},
      {"empty DISPLAY counts as unset", {{"DISPLAY", ""}, {"PATH", path}}, {}},
      {"tools not on PATH", {{"DISPLAY", ":5"}, {"PATH", "/nonexistent"}}, {}},
  };
  for (const Case& c : cases) {
    auto clipboard = Clipboard::detect(env_of(c.env));
    // Stays empty when detection fails, which is what the cases without tools expect.
    std::vector<std::string> names;
    if (clipboard) {
      for (const ClipboardTool& t : clipboard->tools()) names.push_back(t.name);
    }
    EXPECT_EQ(names, c.tools) << c.name;
    if (!clipboard)
      EXPECT_EQ(clipboard.error().message(),
                "No clipboard is available: install wl-clipboard under Wayland, or xclip or xsel under X11 (and make "
                "sure WAYLAND_DISPLAY or DISPLAY is set)")
          << c.name;
  }
}

TEST_F(FakeTools, FallsBackToTheNextToolAndReportsTheLastFailure) {
  tool("xclip", 1);
  tool("xsel");
  auto clipboard = Clipboard::detect(env_of({{"DISPLAY", ":5"}, {"PATH", dir_.string()}}));
  ASSERT_TRUE(clipboard);
  ASSERT_TRUE(clipboard->set("[tenant]\nurl = \"x\""));
  // xclip takes the whole text and then exits with 1, so xsel is given the same text again. The
  // second entry starts right after the first because the text does not end in a line feed.
  EXPECT_EQ(log(), "xclip -selection clipboard -in\n[tenant]\nurl = \"x\"xsel --clipboard --input\n[tenant]\nurl = \"x\"");

  // Writing the script again at the same path changes the behaviour of the clipboard already
  // detected. Now xclip fails with 1 and xsel with 3, and the error names xsel, the last one
  // tried.
  tool("xsel", 3);
  auto failed = clipboard->set("a");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().full(),
            "Failed to set the clipboard: '" + (dir_ / "xsel").string() + "' failed with exit status 3");
}

TEST(RunTool, KillsAToolThatHangs) {
  // The tool would run for five seconds but gets 100 milliseconds, so the timeout has to end the
  // call.
  auto result = run_tool("/bin/sleep", {"5"}, "", false, std::chrono::milliseconds(100));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "'/bin/sleep' did not finish in time");
}

// A virtual X display for the real clipboard tools, stopped with the test.
class XvfbClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::XvfbDisplay::available()) GTEST_SKIP() << "Xvfb and xclip are installed by scripts/install-deps";
    server_.emplace();
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not report its display";
    // The value is copied before setenv, which may invalidate the pointer from getenv. The
    // optional keeps an unset variable apart from an empty one.
    const char* old = std::getenv("DISPLAY");
    saved_display_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("DISPLAY", server_->display().c_str(), 1);
  }
  void TearDown() override {
    // The server is stopped before DISPLAY goes back to its earlier state.
    server_.reset();
    saved_display_ ? ::setenv("DISPLAY", saved_display_->c_str(), 1) : ::unsetenv("DISPLAY");
  }
  std::optional<testing::XvfbDisplay> server_;
  std::optional<std::string> saved_display_;
};

TEST_F(XvfbClipboard, SetsAndReadsTextThroughXclip) {
  auto clipboard = Clipboard::detect();
  ASSERT_TRUE(clipboard) << clipboard.error().message();
  // Quotes, a line feed and characters outside ASCII show that the bytes come back unchanged.
  const std::string text = "[tenant]\nurl = \"https://tenant.example\" — ✓";
  ASSERT_TRUE(clipboard->set(text));
  auto read = clipboard->get();
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(*read, text);
}

}  // namespace
}  // namespace tamso::tui
