#include "init/gitignore.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "temp_tree.h"

namespace tamso::init {
namespace {

struct PatternCase {
  std::vector<std::string_view> lines;
  std::string_view path;  // relative to the matcher's root
  bool is_directory;
  IgnoreDecision expected;
};

class GitignorePatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(GitignorePatterns, DecideWithParents) {
  const PatternCase& c = GetParam();
  GitignoreMatcher matcher(".");
  for (auto line : c.lines) matcher.add_line(line);
  EXPECT_EQ(matcher.decide_with_parents(c.path, c.is_directory), c.expected)
      << "path " << c.path << " dir " << c.is_directory;
}

using D = IgnoreDecision;
INSTANTIATE_TEST_SUITE_P(
    Format, GitignorePatterns,
    ::testing::Values(
        // Unanchored names match at any depth, and their contents with them.
        PatternCase{{"node_modules/"}, "node_modules", true, D::Ignore},
        PatternCase{{"node_modules/"}, "a/node_modules/x/api.yaml", false, D::Ignore},
        PatternCase{{"node_modules/"}, "node_modules", false, D::None},  // a file of that name
        PatternCase{{"*.json"}, "deep/er/api.json", false, D::Ignore},
        PatternCase{{"*.json"}, "api.yaml", false, D::None},
        // Anchoring: a leading or inner "/" ties the rule to the matcher's root.
        PatternCase{{"/build"}, "build", true, D::Ignore},
        PatternCase{{"/build"}, "src/build", true, D::None},
        PatternCase{{"docs/api.yaml"}, "docs/api.yaml", false, D::Ignore},
        PatternCase{{"docs/api.yaml"}, "x/docs/api.yaml", false, D::None},
        // The last matching rule decides.
        PatternCase{{"*.yaml", "!keep.yaml"}, "keep.yaml", false, D::Whitelist},
        PatternCase{{"!keep.yaml", "*.yaml"}, "keep.yaml", false, D::Ignore},
        // Wildcards: "?", classes, negated classes, ranges; "*" stays within one component.
        PatternCase{{"api?.yaml"}, "api1.yaml", false, D::Ignore},
        PatternCase{{"api?.yaml"}, "api.yaml", false, D::None},
        PatternCase{{"v[0-9].json"}, "v7.json", false, D::Ignore},
        PatternCase{{"v[!0-9].json"}, "v7.json", false, D::None},
        PatternCase{{"v[!0-9].json"}, "vx.json", false, D::Ignore},
        PatternCase{{"a/*.json"}, "a/b/c.json", false, D::None},
        // "**" as a whole component.
        PatternCase{{"**/gen"}, "x/y/gen", true, D::Ignore},
        PatternCase{{"**/gen"}, "gen", true, D::Ignore},
        PatternCase{{"a/**/b.json"}, "a/b.json", false, D::Ignore},
        PatternCase{{"a/**/b.json"}, "a/x/y/b.json", false, D::Ignore},
        PatternCase{{"out/**"}, "out", true, D::None},
        PatternCase{{"out/**"}, "out/deep/api.json", false, D::Ignore},
        // Escapes, comments, trailing spaces, CR line ends.
        PatternCase{{"\\#notes.yaml"}, "#notes.yaml", false, D::Ignore},
        PatternCase{{"# api.yaml"}, "# api.yaml", false, D::None},
        PatternCase{{"\\!bang.yaml"}, "!bang.yaml", false, D::Ignore},
        PatternCase{{"api.yaml   "}, "api.yaml", false, D::Ignore},
        PatternCase{{"api.yaml\r"}, "api.yaml", false, D::Ignore},
        // Invalid lines are passed over.
        PatternCase{{"[abc"}, "[abc", false, D::None},
        PatternCase{{"trailing\\"}, "trailing", false, D::None}));

// Many stars against a long name stay fast: matching is not backtracking.
TEST(Gitignore, StarsDoNotBacktrackExponentially) {
  GitignoreMatcher matcher(".");
  matcher.add_line("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b");
  EXPECT_EQ(matcher.decide(std::string(200, 'a'), false), IgnoreDecision::None);
}

TEST(Gitignore, PathsAreMadeRelativeToTheMatchersRoot) {
  EXPECT_EQ(GitignoreMatcher("/work/tree").relative_path("/work/tree/a/b.yaml"), "a/b.yaml");
  EXPECT_EQ(GitignoreMatcher(".").relative_path("./a/b.yaml"), "a/b.yaml");
  EXPECT_EQ(GitignoreMatcher("./sub").relative_path("./sub/b.yaml"), "b.yaml");
  EXPECT_EQ(GitignoreMatcher("/work/tree").relative_path("b.yaml"), "b.yaml");
}

// A "!" rule further in cannot re-include what an outer file ignores.
TEST(Gitignore, OuterIgnoreWins) {
  testing::TempTree tree;
  tree.write(".gitignore", "*.json\n");
  tree.write("sub/.gitignore", "\xEF\xBB\xBF!api.json\n");
  std::vector<std::shared_ptr<const GitignoreMatcher>> matchers;
  matchers.push_back(std::make_shared<const GitignoreMatcher>(*load_gitignore(tree.root())));
  matchers.push_back(std::make_shared<const GitignoreMatcher>(*load_gitignore(tree.root() / "sub")));
  EXPECT_TRUE(is_ignored(matchers, (tree.root() / "sub/api.json").string(), false));

  // The byte-order mark is not part of the first rule, which stays a "!" rule.
  EXPECT_EQ(matchers[1]->decide("api.json", false), IgnoreDecision::Whitelist);
  EXPECT_FALSE(load_gitignore(tree.root() / "missing"));
}

}  // namespace
}  // namespace tamso::init
