/*
 * Checks the walk that finds OpenAPI descriptions below a directory. Most tests build a temporary
 * tree, run the walk through `scan`, which records the finds as relative paths, and compare the
 * list, sorted first where order is not the point. They cover the names and contents that count as
 * a description, ignored and unreadable directories, symbolic links, special files and the order
 * of finds. The last test calls the content check directly, because the walk shows a file that
 * fails the check merely as not found.
 */
#include "init/openapi_discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "temp_tree.h"

namespace tamso::init {
namespace {

namespace fs = std::filesystem;

// The `openapi:` key stands on the first line, so tests that use this text depend on a file's name
// and place, not on how far the content check reads.
constexpr std::string_view kYaml = "openapi: 3.0.0\ninfo: {title: t, version: '1'}\npaths: {}\n";

// What the walk reported, as text: found paths relative to the root, then "<end>" once it returned.
std::vector<std::string> scan(const fs::path& root) {
  std::vector<std::string> seen;
  // The relative path is worked out from the text alone, without resolving links. A file reached
  // through `link` therefore stays "link/api.yaml" and does not turn into "specs/api.yaml", which
  // the symlink tests rely on.
  scan_openapi_files(root, [&](const fs::path& found) { seen.push_back(found.lexically_relative(root).generic_string()); });
  seen.push_back("<end>");
  return seen;
}

// Takes the end marker off before sorting, since sorting would move it among the paths. `scan`
// always adds the marker, so its result has a last element.
std::vector<std::string> sorted_finds(std::vector<std::string> seen) {
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), "<end>") << "the walk reports nothing after it returns";
  seen.pop_back();
  std::sort(seen.begin(), seen.end());
  return seen;
}

TEST(OpenApiDiscovery, EmptyTreeSendsOnlyScanComplete) {
  testing::TempTree tree;
  EXPECT_EQ(scan(tree.root()), std::vector<std::string>{"<end>"});
}

// `content` owns its text because some cases build it at run time or hold NUL bytes. `name` can be
// a view, as it points at a literal.
struct ContentCase {
  std::string_view name;
  std::string content;
  bool found;
};

class ContentTest : public ::testing::TestWithParam<ContentCase> {};

// The tree holds a single file, so the number of finds, 0 or 1, is the answer.
TEST_P(ContentTest, FileIsFoundOrNot) {
  testing::TempTree tree;
  tree.write(GetParam().name, GetParam().content);
  const auto finds = sorted_finds(scan(tree.root()));
  EXPECT_EQ(finds.size(), GetParam().found ? 1u : 0u) << GetParam().name;
}

// A key appended to the result lands on line count + 1.
std::string comment_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "# comment\n";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, ContentTest,
    // A run could not load an upper-case extension, so such files are not offered.
    ::testing::Values(ContentCase{"api.YAML", std::string(kYaml), false},
                      ContentCase{"api.Yml", std::string(kYaml), false},
                      ContentCase{"api.JSON", R"({"openapi":"3.1.0","info":{}})", false},
                      ContentCase{"api.yml", std::string(kYaml), true},
                      ContentCase{"api.json", R"({"openapi":"3.1.0","info":{}})", true},
                      ContentCase{"api.txt", std::string(kYaml), false},
                      ContentCase{"openapi", std::string(kYaml), false},
                      ContentCase{".yaml", std::string(kYaml), false},
                      ContentCase{"indented.yaml", "  openapi: 3.0.0\r\n", true},
                      ContentCase{"line20.yaml", comment_lines(19) + "openapi: 3.0.0\n", true},
                      ContentCase{"line21.yaml", comment_lines(20) + "openapi: 3.0.0\n", false},
                      ContentCase{"swagger.json", R"({"swagger":"2.0","info":{}})", false},
                      ContentCase{"no-newline.yaml", "openapi: 3.1.0", true},
                      ContentCase{"latin1.yaml", "title: caf\xE9\nopenapi: 3.0.0\n", false},
                      ContentCase{"binary.yaml", std::string("\x00\xFF\xFE\x01openapi:", 12), false}));

// The name has to be exactly `.git`, at whatever depth. `.github` merely starts the same way and
// is entered.
TEST(OpenApiDiscovery, GitDirectoriesAreSkippedOthersEntered) {
  testing::TempTree tree;
  tree.write(".git/api.yaml", kYaml);
  tree.write(".github/api.yaml", kYaml);
  tree.write("sub/.git/x/api.yaml", kYaml);
  EXPECT_EQ(sorted_finds(scan(tree.root())), std::vector<std::string>{".github/api.yaml"});
}

// Four of the five descriptions are ignored. `specs/.gitignore` cannot bring back api.json against
// the outer `*.json`, and the rule in `one` does not reach `two`, although the file name is the
// same.
TEST(OpenApiDiscovery, NestedGitignoreFiles) {
  testing::TempTree tree;
  tree.write(".gitignore", "node_modules/\n*.json\n");
  tree.write("node_modules/pkg/api.yaml", kYaml);
  tree.write("specs/.gitignore", "!api.json\n");
  tree.write("specs/api.json", R"({"openapi": "3.0.0"})");
  tree.write("one/.gitignore", "api.yaml\n");
  tree.write("one/api.yaml", kYaml);
  tree.write("two/api.yaml", kYaml);
  EXPECT_EQ(sorted_finds(scan(tree.root())), std::vector<std::string>{"two/api.yaml"});
}

// Breadth first: every file of a level comes before anything deeper.
TEST(OpenApiDiscovery, FindsComeLevelByLevel) {
  // The deepest file is written first, so creation order cannot give the expected result by
  // chance. The list is compared unsorted.
  testing::TempTree tree;
  tree.write("a/b/c/deep.yaml", kYaml);
  tree.write("a/mid.yaml", kYaml);
  tree.write("top.yaml", kYaml);
  EXPECT_EQ(scan(tree.root()), (std::vector<std::string>{"top.yaml", "a/mid.yaml", "a/b/c/deep.yaml", "<end>"}));
}

// `back-to-root` leads to the parent of `a` and `self` to `a` itself, so following either would
// never end. The dangling link has a fitting extension but no file behind it, and must not stop
// the walk.
TEST(OpenApiDiscovery, SymlinkLoopEndsAndReportsOnce) {
  testing::TempTree tree;
  tree.write("a/api.yaml", kYaml);
  fs::create_directory_symlink(tree.root(), tree.root() / "a/back-to-root");
  fs::create_directory_symlink(tree.root() / "a", tree.root() / "a/self");
  fs::create_symlink(tree.root() / "missing", tree.root() / "dangling.yaml");
  EXPECT_EQ(sorted_finds(scan(tree.root())), std::vector<std::string>{"a/api.yaml"});
}

// A directory reached by two paths that do not loop is listed under each; a link back to an
// ancestor still ends, on every path that reaches it.
TEST(OpenApiDiscovery, EachNonLoopingPathToADirectoryIsWalked) {
  testing::TempTree tree;
  tree.write("specs/api.yaml", kYaml);
  tree.write("common/shared.yaml", kYaml);
  fs::create_directory_symlink(tree.root() / "specs", tree.root() / "link");
  fs::create_directory(tree.root() / "nested");
  fs::create_directory_symlink(tree.root() / "specs", tree.root() / "nested/again");
  fs::create_directory_symlink(tree.root() / "common", tree.root() / "specs/common");
  fs::create_directory_symlink(tree.root(), tree.root() / "specs/up");
  // Two real files give seven finds: api.yaml through `specs`, `link` and `nested/again`, and
  // shared.yaml through those three and `common`. A walk that remembered every directory it had
  // seen would lose the repeats, so a loop has to be judged against the ancestors on the current
  // path.
  EXPECT_EQ(sorted_finds(scan(tree.root())),
            (std::vector<std::string>{"common/shared.yaml", "link/api.yaml", "link/common/shared.yaml",
                                      "nested/again/api.yaml", "nested/again/common/shared.yaml", "specs/api.yaml",
                                      "specs/common/shared.yaml"}));
}

// A FIFO named like a description must not block the walk on open.
TEST(OpenApiDiscovery, SpecialFilesAreSkipped) {
  testing::TempTree tree;
  // The name and the permissions would both let the pipe through, so its file type is what has to
  // rule it out.
  ASSERT_EQ(::mkfifo((tree.root() / "pipe.yaml").c_str(), 0600), 0);
  tree.write("api.yaml", kYaml);
  EXPECT_EQ(sorted_finds(scan(tree.root())), std::vector<std::string>{"api.yaml"});
}

TEST(OpenApiDiscovery, UnreadableDirectoryIsSkipped) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  testing::TempTree tree;
  tree.write("locked/api.yaml", kYaml);
  tree.write("open/api.yaml", kYaml);
  fs::permissions(tree.root() / "locked", fs::perms::none);
  EXPECT_EQ(sorted_finds(scan(tree.root())), std::vector<std::string>{"open/api.yaml"});
  // The owner cannot list or empty a directory without permissions, so they are given back before
  // the tree goes away. The check above uses EXPECT so that a mismatch still reaches this line.
  fs::permissions(tree.root() / "locked", fs::perms::owner_all);
}

TEST(OpenApiDiscovery, ContentTestErrors) {
  testing::TempTree tree;
  const auto missing = tree.root() / "missing.yaml";
  EXPECT_EQ(looks_like_openapi(missing).error().message(), "Failed to open file for scanning: " + missing.string());
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one, so the file opens and then
  // fails while its first line is read.
  const auto bad = tree.write("bad.yaml", "\xC3\x28\n");
  EXPECT_EQ(looks_like_openapi(bad).error().message(), "Failed to read line from file");
}

}  // namespace
}  // namespace tamso::init
