// Path resolution below a directory: what stays inside resolves, what would leave is refused.

#include "wasm/wasi/sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace tamso::wasm::wasi {
namespace {

namespace fs = std::filesystem;

// Builds a fresh tree for each test and opens its base directory as base_, the one handle the
// tests give to resolve_beneath. outside.txt really exists next to base, so a path that got out
// would find a file there instead of failing for want of one. TearDown closes the handle and
// removes the tree, including files a test created.
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tamso-sandbox-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "base" / "dir" / "deeper");
    std::ofstream(root_ / "base" / "file.txt") << "x";
    std::ofstream(root_ / "outside.txt") << "x";
    fs::create_symlink("dir/deeper", root_ / "base" / "to-deeper");
    // Like escape below it climbs one level, but it starts in base/dir, so the climb ends in base
    // and the link stays inside.
    fs::create_symlink("../file.txt", root_ / "base" / "dir" / "up-to-file");
    fs::create_symlink("../outside.txt", root_ / "base" / "escape");
    fs::create_symlink("/etc", root_ / "base" / "absolute");
    fs::create_symlink("loop-b", root_ / "base" / "loop-a");
    fs::create_symlink("loop-a", root_ / "base" / "loop-b");
    base_ = ::open((root_ / "base").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(base_, 0);
  }
  void TearDown() override {
    ::close(base_);
    fs::remove_all(root_);
  }

  fs::path root_;
  int base_ = -1;
};

TEST_F(SandboxTest, ResolvesInsideAndRefusesWhatLeaves) {
  struct Case {
    const char* path;
    // Matters for the last component only: absolute/passwd is refused even with false, because its
    // link stands in the middle of the path.
    bool follow;
    int error;          // 0 when it resolves
    const char* name;   // the last component it resolves to
  };
  const Case cases[] = {
      {"file.txt", true, 0, "file.txt"},
      {"dir/deeper/new.txt", true, 0, "new.txt"},
      {"dir/../file.txt", true, 0, "file.txt"},
      {".", true, 0, "."},
      {"dir/..", true, 0, "."},
      {"to-deeper/new.txt", true, 0, "new.txt"},
      {"dir/up-to-file", true, 0, "file.txt"},
      {"dir/up-to-file", false, 0, "up-to-file"},
      {"escape", false, 0, "escape"},  // the link itself, not what it points at
      {"escape", true, EPERM, nullptr},
      {"absolute", true, EPERM, nullptr},
      {"absolute/passwd", false, EPERM, nullptr},
      {"..", true, EPERM, nullptr},
      {"../outside.txt", true, EPERM, nullptr},
      {"dir/../../outside.txt", true, EPERM, nullptr},
      {"/etc/passwd", true, EPERM, nullptr},
      {"loop-a", true, ELOOP, nullptr},
      {"file.txt/x", true, ENOTDIR, nullptr},
      {"missing/x", true, ENOENT, nullptr},
      {"", true, ENOENT, nullptr},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_beneath(base_, c.path, c.follow);
    if (c.error) {
      // ASSERT ends the test at a case with the wrong outcome, because the error or the name read
      // next exists only for the expected one.
      ASSERT_FALSE(resolved) << c.path;
      EXPECT_EQ(resolved.error(), c.error) << c.path;
    } else {
      ASSERT_TRUE(resolved) << c.path << ": " << resolved.error();
      EXPECT_EQ(resolved->name, c.name) << c.path;
    }
  }
}

// The file is created through the returned handle and name and then looked up by its real path, so
// a handle on any directory other than dir/deeper would fail the test.
TEST_F(SandboxTest, TheHoldingDirectoryIsTheOneTheLinkLedTo) {
  auto resolved = resolve_beneath(base_, "to-deeper/new.txt", true);
  ASSERT_TRUE(resolved);
  int fd = ::openat(resolved->dir, resolved->name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_TRUE(fs::exists(root_ / "base" / "dir" / "deeper" / "new.txt"));
}

}  // namespace
}  // namespace tamso::wasm::wasi
