/*
 * Compiles ignore patterns into token lists and decides from them whether a path is to be skipped.
 * `load_gitignore` feeds a file's lines to `add_line`, which turns each usable one into a rule;
 * `is_ignored` then makes a path relative to each matcher's root and asks about it and, if need
 * be, its parents. Rule order is significant, as later rules override earlier ones. A pattern that
 * does not compile is dropped without affecting the others.
 */
#include "init/gitignore.h"

#include <fstream>

namespace tamso::init {

namespace {

using Token = GitignoreMatcher::Token;
using Kind = Token::Kind;

// A "[...]" class starting after the "[" at `pos`; advances `pos` past the "]". Fails on an
// unclosed class.
std::optional<Token> compile_class(std::string_view pattern, std::size_t& pos) {
  Token token{Kind::Class};
  if (pos < pattern.size() && (pattern[pos] == '!' || pattern[pos] == '^')) {
    token.negated = true;
    ++pos;
  }
  bool first = true;
  while (pos < pattern.size()) {
    char c = pattern[pos];
    // A "]" in first place is an ordinary member, also after the negation sign: "[]a]" matches "]"
    // or "a".
    if (c == ']' && !first) {
      ++pos;
      return token;
    }
    first = false;
    if (c == '\\') {
      if (++pos >= pattern.size()) return std::nullopt;
      c = pattern[pos];
    }
    ++pos;
    auto low = static_cast<unsigned char>(c);
    auto high = low;
    // A "-" right before the closing "]" is no range, so "[a-]" holds "a" and "-". In "[a-c]" the
    // pair becomes one range from a to c; a single character is stored as a range with equal ends.
    if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
      char end = pattern[pos + 1];
      pos += 2;
      if (end == '\\') {
        if (pos >= pattern.size()) return std::nullopt;
        end = pattern[pos++];
      }
      high = static_cast<unsigned char>(end);
    }
    token.ranges.emplace_back(low, high);
  }
  return std::nullopt;
}

// "**" counts as a path wildcard only as a whole component: "**/x", "x/**/y", "x/**".
std::optional<std::vector<Token>> compile_glob(std::string_view pattern) {
  std::vector<Token> tokens;
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    const char c = pattern[pos];
    const bool at_component_start = pos == 0 || pattern[pos - 1] == '/';
    // Where "**" is not a whole component, as in "a**" or "**b", it falls through to the plain
    // star handling below.
    if (c == '*' && pattern.substr(pos, 2) == "**" && at_component_start) {
      const std::size_t after = pos + 2;
      if (after == pattern.size()) {
        // "x/**" needs something below x; a bare "**" matches anything.
        tokens.push_back({pos == 0 ? Kind::Directories : Kind::RestOfPath});
        if (pos == 0) tokens.push_back({Kind::Star});
        pos = after;
        continue;
      }
      if (pattern[after] == '/') {
        tokens.push_back({Kind::Directories});
        pos = after + 1;
        continue;
      }
    }
    ++pos;
    switch (c) {
      case '*':
        // Adjacent stars match the same as one, so only the first gets a token.
        if (tokens.empty() || tokens.back().kind != Kind::Star) tokens.push_back({Kind::Star});
        break;
      case '?':
        tokens.push_back({Kind::AnyChar});
        break;
      case '[': {
        auto token = compile_class(pattern, pos);
        if (!token) return std::nullopt;
        tokens.push_back(std::move(*token));
        break;
      }
      case '\\':
        if (pos >= pattern.size()) return std::nullopt;
        tokens.push_back({Kind::Literal, pattern[pos++]});
        break;
      default:
        tokens.push_back({Kind::Literal, c});
    }
  }
  return tokens;
}

bool class_matches(const Token& token, unsigned char c) {
  bool inside = false;
  for (auto [low, high] : token.ranges) inside = inside || (c >= low && c <= high);
  return inside != token.negated;
}

// Dynamic programming over (token, position), two rows at a time: linear in the pattern times the
// text, so no pattern of stars can make matching exponential.
bool glob_matches(const std::vector<Token>& tokens, std::string_view text) {
  const std::size_t n = text.size();
  std::vector<char> next(n + 1, 0), row(n + 1, 0);
  next[n] = 1;  // the empty pattern matches only the end
  // Tokens are taken from last to first: `next[j]` tells whether the tokens after this one match
  // the text from j on, and `row[j]` adds the current token.
  for (std::size_t i = tokens.size(); i-- > 0;) {
    const Token& token = tokens[i];
    bool any_slash_follow = false;  // for Directories: some k > j with text[k-1] == '/' and next[k]
    for (std::size_t j = n + 1; j-- > 0;) {
      const bool has_char = j < n;
      const auto c = has_char ? static_cast<unsigned char>(text[j]) : 0;
      bool match = false;
      switch (token.kind) {
        case Kind::Literal:
          match = has_char && text[j] == token.literal && next[j + 1];
          break;
        case Kind::AnyChar:
          match = has_char && c != '/' && next[j + 1];
          break;
        case Kind::Class:
          // The slash is excluded before the class is asked, so even a negated class such as
          // "[!a]" cannot cross into another component.
          match = has_char && c != '/' && class_matches(token, c) && next[j + 1];
          break;
        case Kind::Star:
          // Either the star ends here or it takes one more character. The second case reads `row[j
          // + 1]`, which is ready only because j runs downwards.
          match = next[j] || (has_char && c != '/' && row[j + 1]);
          break;
        case Kind::Directories:
          // The flag stays set for all smaller j, so the token can skip ahead to just behind a
          // later slash without an inner loop.
          if (has_char && c == '/' && next[j + 1]) any_slash_follow = true;
          match = next[j] || any_slash_follow;
          break;
        case Kind::RestOfPath:
          // `next` can be ignored since this token is produced only at the end of a pattern; it
          // needs at least one character.
          match = has_char;
          break;
      }
      row[j] = match ? 1 : 0;
    }
    std::swap(row, next);
  }
  return next[0] != 0;
}

std::string_view strip_dot_slash(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  return path;
}

}  // namespace

// The root is stripped just as the paths are in `relative_path`, so both have the same form when
// compared.
GitignoreMatcher::GitignoreMatcher(std::string root) : root_(strip_dot_slash(root)) {}

bool GitignoreMatcher::add_line(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (line.empty() || line.front() == '#') return false;
  // Trailing spaces go unless escaped ("\ ").
  while (line.ends_with(' ') && !(line.size() >= 2 && line[line.size() - 2] == '\\')) line.remove_suffix(1);
  Rule rule;
  if (line.starts_with('!')) {
    rule.negated = true;
    line.remove_prefix(1);
  }
  if (line.ends_with('/')) {
    rule.directory_only = true;
    line.remove_suffix(1);
  }
  // Tested after the trailing slash is gone but before the leading one goes: "build/" may match at
  // any depth, "/build" and "a/b" only from the root.
  rule.anchored = line.find('/') != std::string_view::npos;
  if (line.starts_with('/')) line.remove_prefix(1);
  if (line.empty()) return false;
  auto tokens = compile_glob(line);
  if (!tokens) return false;
  rule.tokens = std::move(*tokens);
  rules_.push_back(std::move(rule));
  return true;
}

IgnoreDecision GitignoreMatcher::decide(std::string_view relative, bool is_directory) const {
  const std::size_t slash = relative.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
  // Goes from the last rule to the first, so the first match found is the one that counts: after
  // "*.log" and "!keep.log", "keep.log" is whitelisted.
  for (auto rule = rules_.rbegin(); rule != rules_.rend(); ++rule) {
    if (rule->directory_only && !is_directory) continue;
    if (glob_matches(rule->tokens, rule->anchored ? relative : name)) {
      return rule->negated ? IgnoreDecision::Whitelist : IgnoreDecision::Ignore;
    }
  }
  return IgnoreDecision::None;
}

IgnoreDecision GitignoreMatcher::decide_with_parents(std::string_view relative, bool is_directory) const {
  IgnoreDecision decision = decide(relative, is_directory);
  // Climbs only while nothing has matched, so a decision on the path itself outranks one on its
  // parents. With the rule "build/", the file "build/a/b.o" is decided at "build", since parents
  // are tested as directories.
  while (decision == IgnoreDecision::None) {
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string_view::npos || slash == 0) break;
    relative = relative.substr(0, slash);
    decision = decide(relative, true);
  }
  return decision;
}

std::string GitignoreMatcher::relative_path(std::string_view path) const {
  path = strip_dot_slash(path);
  const bool bare_name = path.find('/') == std::string_view::npos;
  if (root_ != "." && !root_.empty() && !bare_name && path.starts_with(root_)) {
    path.remove_prefix(root_.size());
    if (path.starts_with('/')) path.remove_prefix(1);
  }
  return std::string(path);
}

std::optional<GitignoreMatcher> load_gitignore(const std::filesystem::path& directory) {
  std::ifstream in(directory / ".gitignore", std::ios::binary);
  if (!in) return std::nullopt;
  GitignoreMatcher matcher(directory.generic_string());
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    std::string_view view(line);
    // A byte order mark would otherwise become part of the first pattern and keep it from
    // matching.
    if (first && view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
    first = false;
    matcher.add_line(view);
  }
  return matcher;
}

bool is_ignored(std::span<const std::shared_ptr<const GitignoreMatcher>> matchers, std::string_view path,
                bool is_directory) {
  for (const auto& matcher : matchers) {
    if (matcher->empty()) continue;
    const std::string relative = matcher->relative_path(path);
    // One matcher that ignores the path is enough; a whitelist result from another does not cancel
    // it.
    if (matcher->decide_with_parents(relative, is_directory) == IgnoreDecision::Ignore) return true;
  }
  return false;
}

}  // namespace tamso::init
