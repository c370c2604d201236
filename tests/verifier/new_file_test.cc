#include "support/new_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "verifier/prompt_gen.h"
#include "verifier/verifier_fixture.h"

namespace tamso::verifier {
namespace {

using testing::ScratchDir;

std::string host() {
  char buffer[256] = {};
  ::gethostname(buffer, sizeof buffer - 1);
  std::string name(buffer);
  for (char& c : name) {
    if (c == '/' || c == '.') c = '_';
  }
  return name;
}

// A process id that no process holds: a child that has ended and been reaped.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// A run killed (kill -9) after writing its file, before naming it, leaves nothing in the directory.
TEST(NewFile, KillBeforeTheNameIsGivenLeavesNothing) {
  ScratchDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsigned calls = 0;
    (void)write_new_file(
        dir.path(),
        [&](unsigned) {
          // The first call names the file, the next comes once the bytes are on disk.
          if (++calls == 2) ::kill(::getpid(), SIGKILL);
          return std::string("verification.run.x");
        },
        std::string(1 << 20, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

// Where a file system has no unnamed files, temporaries of killed processes of this host are
// removed at the next write; those of live processes, other hosts and other names stay.
TEST(NewFile, StaleTemporariesOfDeadWritersAreRemovedAtTheNextWrite) {
  ScratchDir dir;
  const std::string stale = ".verification.run.x." + std::to_string(dead_pid()) + "-0." + host() + ".tmp";
  const std::vector<std::string> kept = {
      ".verification.run.x." + std::to_string(::getppid()) + "-3." + host() + ".tmp",
      ".verification.run.x." + std::to_string(dead_pid()) + "-0.otherhost.tmp",
      ".notes." + std::to_string(dead_pid()) + ".tmp",
      "verification.run.y",
  };
  for (const auto& name : kept) std::ofstream(dir.path() / name) << "keep";
  std::ofstream(dir.path() / stale) << "partial";
  const auto written = write_new_file(dir.path(), [](unsigned) { return std::string("verification.run.x"); }, "new");
  ASSERT_TRUE(written.has_value()) << written.error().full();
  std::vector<std::string> expected = kept;
  expected.push_back("verification.run.x");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.names(), expected);
  EXPECT_EQ(testing::read_file(*written), "new");
}

TEST(NewFile, NamesAreNeverReplaced) {
  ScratchDir dir;
  const auto name = [](unsigned attempt) { return attempt == 0 ? std::string("a") : "a." + std::to_string(attempt); };
  for (const char* content : {"1", "2", "3"}) ASSERT_TRUE(write_new_file(dir.path(), name, content).has_value());
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a", "a.1", "a.2"}));
  EXPECT_EQ(testing::read_file(dir.path() / "a.2"), "3");
  const auto full = write_new_file(dir.path(), name, "4", 3);
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message(), "Cannot create '" + (dir.path() / "a").string() +
                                        "': it and the 2 further names for it already exist");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a", "a.1", "a.2"}));
}

// The fix prompt replaces its earlier version by a rename: the old file is never truncated in
// place, so a reader (or a kill during the write) sees the old text or the new one whole.
TEST(NewFile, FixPromptReplacesTheOldFileWhole) {
  ScratchDir dir;
  const auto path = dir.path() / prompt_gen::kFixPromptFileName;
  std::ofstream(path) << "old prompt";
  const int old_file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old_file, 0);

  RunResults results;
  results.add("pets", {testing::failed("get-pet", "status 500")});
  const std::vector<std::string> files = {"pets.yaml"};
  const auto written = prompt_gen::generate_fix_prompt(dir.path(), files, "http://127.0.0.1:1", results, "api.yaml");
  ASSERT_TRUE(written.has_value()) << written.error().full();
  EXPECT_EQ(*written, path);
  EXPECT_NE(testing::read_file(path).find("status 500"), std::string::npos);
  char buffer[32] = {};
  EXPECT_EQ(::read(old_file, buffer, sizeof buffer), 10);
  EXPECT_EQ(std::string(buffer), "old prompt");
  ::close(old_file);
  EXPECT_EQ(dir.names(), std::vector<std::string>{std::string(prompt_gen::kFixPromptFileName)});

  const auto missing = prompt_gen::generate_fix_prompt(dir.path() / "missing", files, "http://127.0.0.1:1", results, "");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "Failed to write prompt to " + (dir.path() / "missing" / "tamso_fix_tests.md").string());
}

// The fix prompt quotes captured logs: it is as private as the results files, even when the prompt
// it replaces (or the umask) let others read it. Files written to be shared follow the umask.
TEST(NewFile, FixPromptIsPrivateWhereSharedFilesFollowTheUmask) {
  ScratchDir dir;
  const mode_t old_mask = ::umask(022);
  std::ofstream(dir.path() / prompt_gen::kFixPromptFileName) << "old prompt";
  RunResults results;
  results.add("pets", {testing::failed("get-pet", "status 500")});
  const std::vector<std::string> files = {"pets.yaml"};
  const auto prompt = prompt_gen::generate_fix_prompt(dir.path(), files, "http://127.0.0.1:1", results, "");
  const auto shared = replace_file(dir.path(), "pets.yaml", "tamso-testcase-file: v1\n");
  ::umask(old_mask);
  ASSERT_TRUE(prompt.has_value()) << prompt.error().full();
  ASSERT_TRUE(shared.has_value()) << shared.error().full();
  const auto mode_of = [](const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
  };
  EXPECT_EQ(mode_of(*prompt), 0600u);
  EXPECT_EQ(mode_of(*shared), 0644u);
}

}  // namespace
}  // namespace tamso::verifier
