// The history codec, the rules for adding lines and the history file.

#include "repl/history.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace tamso::repl {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened gives the same empty
// text as an empty one.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test works in its own new folder, which the destructor removes with everything in it.
class HistoryFile : public ::testing::Test {
 protected:
  HistoryFile() {
    // The call to mkdtemp replaces the six X characters in place, so it needs a string it may
    // write to.
    std::string pattern = (fs::temp_directory_path() / "tamso-history-XXXXXX").string();
    home_ = ::mkdtemp(pattern.data());
  }
  ~HistoryFile() override { fs::remove_all(home_); }
  fs::path home_;
};

// Backslashes are doubled and line feeds become a backslash and an n. An entry that already holds
// a backslash and an n is stored with two backslashes, so it cannot be mistaken for a line break
// when read back.
TEST(HistoryCodec, EscapesRoundTrip) {
  const std::vector<std::string> entries{"verify", "test-file C:\\tests\\a.yaml", "two\nlines", "\\n literally",
                                         " led by a space", "trailing\\"};
  const std::string text = encode_history(entries);
  EXPECT_EQ(text,
            "#V2\nverify\ntest-file C:\\\\tests\\\\a.yaml\ntwo\\nlines\n\\\\n literally\n led by a space\ntrailing\\\\\n");
  EXPECT_EQ(decode_history(text), entries);
}

TEST(HistoryCodec, FilesWithoutTheHeaderAreReadLineByLine) {
  // Escapes are undone only when the first line is exactly #V2; any other first line, even #V1, is
  // an entry itself. With the header an unknown escape such as \x stays as written, and a last
  // line without a line feed still counts.
  const struct {
    std::string text;
    std::vector<std::string> entries;
  } cases[] = {
      {"", {}},
      {"#V2\n", {}},
      {"verify\nurl a\\nb\n", {"verify", "url a\\nb"}},
      {"#V1\nexit", {"#V1", "exit"}},
      {"#V2\nodd \\x escape\nno final line feed", {"odd \\x escape", "no final line feed"}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_history(c.text), c.entries) << c.text;
}

TEST(HistoryRules, BlankAndRepeatedLinesAreNotAddedAndTheOldestGoBeyondTheLimit) {
  History history;
  EXPECT_TRUE(history.add("verify"));
  EXPECT_FALSE(history.add("verify"));
  EXPECT_FALSE(history.add(""));
  EXPECT_FALSE(history.add("  \t"));
  // The leading space makes this a different line from the last one, so it is added.
  EXPECT_TRUE(history.add(" verify"));
  for (int i = 0; i < 1005; ++i) history.add("line " + std::to_string(i));
  ASSERT_EQ(history.entries().size(), kHistoryLimit);
  EXPECT_EQ(history.entries().front(), "line 5");
  EXPECT_EQ(history.entries().back(), "line 1004");
}

TEST_F(HistoryFile, WrittenOwnerOnlyInAFolderThatIsCreatedWhenMissing) {
  const fs::path path = history_path(home_);
  ASSERT_TRUE(create_history_file(path)) << "the missing .tamso folder is created";
  struct stat folder {};
  ASSERT_EQ(::stat(path.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(read(path), "");

  History history;
  ASSERT_TRUE(history.save(path));
  EXPECT_EQ(read(path), "") << "nothing added, nothing written";
  // The permissions are widened on purpose, so the 0600 found after the next save must come from
  // saving and not from the file's creation.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  history.add("url http://127.0.0.1:1");
  history.add("a\\b");
  ASSERT_TRUE(history.save(path));
  EXPECT_EQ(read(path), "#V2\nurl http://127.0.0.1:1\na\\\\b\n");
  struct stat file {};
  ASSERT_EQ(::stat(path.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);

  History again;
  ASSERT_TRUE(again.load(path));
  EXPECT_EQ(again.entries(), history.entries());
  // The added line works as a marker: had the save rewritten the file from the loaded entries, it
  // would be gone.
  std::ofstream(path, std::ios::app) << "extra\n";
  ASSERT_TRUE(again.save(path));
  EXPECT_NE(read(path).find("extra"), std::string::npos) << "a loaded history with no new entry is not rewritten";
}

TEST_F(HistoryFile, LoadingKeepsTheNewestEntriesAndReportsAMissingFile) {
  const fs::path path = history_path(home_);
  History history;
  auto missing = history.load(path);
  ASSERT_FALSE(missing);
  // The error must name the file, so that the user can tell what could not be read.
  EXPECT_NE(missing.error().message().find("repl.history"), std::string::npos);

  fs::create_directories(path.parent_path());
  std::ofstream out(path);
  out << "#V2\n";
  for (int i = 0; i < 1200; ++i) out << "line " << i << "\n";
  out.close();
  ASSERT_TRUE(history.load(path));
  ASSERT_EQ(history.entries().size(), kHistoryLimit);
  EXPECT_EQ(history.entries().front(), "line 200");
}

TEST_F(HistoryFile, ABigFileIsReadOnlyForItsNewestWholeLines) {
  const fs::path path = history_path(home_);
  fs::create_directories(path.parent_path());
  // 2 KiB entries: 1000 of them would be twice what is read.
  const std::string filler(2048, 'x');
  // Both files end in the same bytes, an a, two backslashes and a b. With the header they decode
  // to one backslash, without it both stay. Reading only the tail must therefore still look at the
  // start of the file.
  const struct {
    std::string header;
    std::string last_entry;
  } cases[] = {{"#V2\n", "a\\b"}, {"", "a\\\\b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    std::ofstream out(path, std::ios::trunc);
    out << c.header;
    for (int i = 0; i < 3000; ++i) out << i << filler << "\n";
    out << "a\\\\b\n";
    out.close();
    History history;
    ASSERT_TRUE(history.load(path));
    ASSERT_FALSE(history.entries().empty());
    // Every entry but the last is longer than the filler, so fewer of them fit into the byte limit
    // than this quotient.
    EXPECT_LT(history.entries().size(), kHistoryByteLimit / filler.size());
    EXPECT_EQ(history.entries().back(), c.last_entry) << "escapes follow the header even when it was not read with the rest";
    // The last entry is left out because it has no filler. A first line cut inside its filler
    // would start with x instead of a digit, so a partial line kept as an entry is noticed here.
    for (std::size_t i = 0; i + 1 < history.entries().size(); ++i) {
      const std::string& entry = history.entries()[i];
      ASSERT_TRUE(entry.ends_with(filler) && entry.size() > filler.size() && std::isdigit(entry.front())) << entry.size();
    }
  }
}

TEST_F(HistoryFile, AFileLockedElsewhereWhenReadOrWrittenIsNotOverwritten) {
  const fs::path path = history_path(home_);
  fs::create_directories(path.parent_path());
  for (const bool locked_while_read : {true, false}) {
    SCOPED_TRACE(locked_while_read ? "locked while read" : "locked while written");
    std::ofstream(path, std::ios::trunc) << "#V2\nsomeone else's\n";
    // A flock lock belongs to the open file, not to the process, so this separate descriptor
    // conflicts with the one the history opens even within the same test.
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    History history;
    // In this case the load comes before the lock, so only the save meets it.
    if (!locked_while_read) ASSERT_TRUE(history.load(path));
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    if (locked_while_read) {
      // A locked file counts as a successful load with no entries, although the file holds one.
      // The history has to remember this, as the later save must leave the file alone.
      ASSERT_TRUE(history.load(path));
      EXPECT_TRUE(history.entries().empty());
      ::flock(held, LOCK_UN);  // free again, yet what was not read must not be written over
    }
    history.add("verify");
    // Saving reports success even though nothing is written, so a caller cannot learn from the
    // result that the new line was not stored.
    ASSERT_TRUE(history.save(path));
    ::close(held);
    EXPECT_EQ(read(path), "#V2\nsomeone else's\n");
  }
}

}  // namespace
}  // namespace tamso::repl
