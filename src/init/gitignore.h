#pragma once
// The rules of one ".gitignore" file, matched the way git matches them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tamso::init {

/// What a matcher says about a path.
enum class IgnoreDecision : std::uint8_t { None, Ignore, Whitelist };

/// The compiled rules of one ".gitignore" with the directory that holds it.
class GitignoreMatcher {
 public:
  /// A matcher rooted at `root` (a leading "./" is removed).
  explicit GitignoreMatcher(std::string root);

  /// Adds one line of a ".gitignore". Comments, blank lines and lines that are no valid pattern
  /// (an unclosed "[", a trailing "\") are passed over; false for those.
  bool add_line(std::string_view line);

  /// The last rule matching `relative` ("/"-separated, relative to the root) decides; None when no
  /// rule matches. Only the path itself is tried, not its parents.
  IgnoreDecision decide(std::string_view relative, bool is_directory) const;

  /// decide() for `relative`, then for each of its parents as a directory, nearest first, until one
  /// decides.
  IgnoreDecision decide_with_parents(std::string_view relative, bool is_directory) const;

  /// The path relative to this matcher's root, as the walk hands paths over (rooted at it).
  std::string relative_path(std::string_view path) const;

  const std::string& root() const { return root_; }
  bool empty() const { return rules_.empty(); }

  /// One glob token; public for the matching helper only.
  struct Token {
    enum class Kind : std::uint8_t { Literal, AnyChar, Star, Class, Directories, RestOfPath };
    Kind kind = Kind::Literal;
    char literal = 0;
    bool negated = false;
    std::vector<std::pair<unsigned char, unsigned char>> ranges;  // for Class
  };

 private:
  struct Rule {
    std::vector<Token> tokens;
    bool negated = false;
    bool directory_only = false;
    bool anchored = false;  // matched against the whole relative path, not only the last name
  };

  std::string root_;
  std::vector<Rule> rules_;
};

/// The matcher of `directory`'s ".gitignore"; none when there is no such file. Unreadable lines end
/// the reading and keep the rules read so far; a leading byte-order mark is skipped.
std::optional<GitignoreMatcher> load_gitignore(const std::filesystem::path& directory);

/// True when some matcher of `matchers` (outermost first) ignores `path`: an outer "ignore" cannot
/// be undone by a "!" rule further in.
bool is_ignored(std::span<const std::shared_ptr<const GitignoreMatcher>> matchers, std::string_view path,
                bool is_directory);

}  // namespace tamso::init
