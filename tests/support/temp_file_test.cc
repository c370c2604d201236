#include "support/temp_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "auth/temp_dir.h"
#include "support/files.h"
#include "support/new_file.h"

namespace tamso {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

// Gives each path of `paths` in turn.
TempNamer names(std::vector<fs::path> paths) {
  return [paths = std::move(paths), next = std::size_t(0)]() mutable -> std::optional<fs::path> {
    if (next == paths.size()) return std::nullopt;
    return paths[next++];
  };
}

// A link planted under the name a file replaces is itself replaced; the file it points at keeps
// its content. Both the named and the unnamed way of writing behave so.
TEST(TempFile, ReplacingAPlantedLinkLeavesItsTargetAlone) {
  auth::testing::TempDir dir;
  std::ofstream(dir.path() / "victim") << "precious";
  fs::create_symlink(dir.path() / "victim", dir.path() / "store");
  auto named = TempFile::create_named(names({dir.path() / ".tmp1"}), 0600);
  ASSERT_TRUE(named);
  ASSERT_FALSE(named->write("named"));
  ASSERT_FALSE(named->replace(dir.path() / "store"));
  EXPECT_FALSE(fs::is_symlink(dir.path() / "store"));
  EXPECT_EQ(read_text(dir.path() / "store"), "named");

  fs::remove(dir.path() / "store");
  fs::create_symlink(dir.path() / "victim", dir.path() / "store");
  const auto replaced = replace_file(dir.path(), "store", "whole");
  ASSERT_TRUE(replaced) << replaced.error().full();
  EXPECT_FALSE(fs::is_symlink(dir.path() / "store"));
  EXPECT_EQ(read_text(dir.path() / "store"), "whole");
  EXPECT_EQ(read_text(dir.path() / "victim"), "precious");
}

// A link planted at a temporary path is never written through: the name counts as taken and the
// next one is tried; a file dropped before it gets its name leaves nothing behind.
TEST(TempFile, PlantedTemporaryNameIsSkippedAndDroppedFilesAreRemoved) {
  auth::testing::TempDir dir;
  fs::create_symlink(dir.path() / "victim", dir.path() / ".tmp1");
  {
    auto temp = TempFile::create_named(names({dir.path() / ".tmp1", dir.path() / ".tmp2"}), 0600);
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->path(), dir.path() / ".tmp2");
    ASSERT_FALSE(temp->write("dropped"));
  }
  EXPECT_FALSE(fs::exists(dir.path() / "victim"));
  EXPECT_FALSE(fs::exists(dir.path() / ".tmp2"));

  const auto refused = TempFile::create_named(names({dir.path() / "missing" / ".tmp3"}), 0600);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().path, dir.path() / "missing" / ".tmp3");
  EXPECT_EQ(refused.error().code, std::errc::no_such_file_or_directory);
}

// Only names not taken are given; the temporary file stays for the caller to drop.
TEST(TempFile, LinkNewNeverReplaces) {
  auth::testing::TempDir dir;
  std::ofstream(dir.path() / "key") << "first";
  auto temp = TempFile::create_named(names({dir.path() / ".tmp1"}), 0600);
  ASSERT_TRUE(temp);
  ASSERT_FALSE(temp->write("second"));
  EXPECT_EQ(temp->link_new(dir.path() / "key"), std::errc::file_exists);
  EXPECT_EQ(read_text(dir.path() / "key"), "first");
  EXPECT_FALSE(temp->link_new(dir.path() / "other"));
  EXPECT_EQ(read_text(dir.path() / "other"), "second");
  EXPECT_TRUE(temp->path().empty());
}

// Bytes a pipe cannot take at once arrive whole, in order; a descriptor that cannot be written
// gives the system's code.
TEST(WriteAll, WritesEveryByteOrReportsTheError) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, std::size_t(n));
  });
  EXPECT_FALSE(write_all(fds[1], bytes));
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(received, bytes);

  const int read_only = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(write_all(read_only, "x"), std::error_code(EBADF, std::system_category()));
  ::close(read_only);
}

}  // namespace
}  // namespace tamso
