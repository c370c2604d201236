/*
 * Turns the words of a command line into ArgMatches or into a ParseExit that ends the program.
 * Words are read left to right, and each subcommand word opens a new level with its own matches.
 * After the last word, variables from the environment fill in absent arguments, and only then are
 * conflicts and missing arguments checked, so a value from the environment can satisfy or break a
 * rule. The first failure stops the parse, as does a help or version request, even if a later word
 * is wrong.
 */
#include "cli/parser.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "cli/detail/command_path.h"
#include "cli/detail/help.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::cli {

namespace {

using detail::arg_display;
using detail::CommandPath;
using detail::HelpForm;

// Set when the parse ends before producing matches.
using Outcome = std::optional<ParseExit>;

// Larger than any word index, so check_conflicts() sorts arguments from the environment after
// those given on the command line.
constexpr std::size_t kFromEnvironment = std::numeric_limits<std::size_t>::max();

std::string file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::to_lower_ascii(a) == text::to_lower_ascii(b);
}

// A word that would be read as an option, and so cannot be the value of the option before it.
bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// The UTF-8 character that starts at `at` (one byte when the text is not valid UTF-8 there).
std::string_view char_at(std::string_view word, std::size_t at) { return word.substr(at, utf8::claimed_length(word[at])); }

}  // namespace

// Holds the state of one parse. Levels keep raw pointers into root_matches_ and the matches nested
// in it, so a Parser must not be copied or moved once constructed, and it can run only once
// because run() moves the result out.
class Parser {
 public:
  Parser(const CommandSpec& root, std::span<const std::string> words, const ParseOptions& options)
      : words_(words), options_(options) {
    CommandPath path{.chain = {&root}, .display = words.empty() ? root.name : file_name(words.front())};
    enter(std::move(path), &root_matches_);
  }

  std::expected<ArgMatches, ParseExit> run() {
    // Starts at word 1, as word 0 is the program. take_word() receives the index by reference and
    // may advance it past an option's value.
    for (std::size_t i = 1; i < words_.size(); ++i) {
      if (Outcome end = take_word(i)) return std::unexpected(std::move(*end));
    }
    for (auto& level : levels_) {
      if (Outcome end = apply_environment(level)) return std::unexpected(std::move(*end));
    }
    // Comes before validate(), otherwise a command with a required argument would report that as
    // missing instead of showing its help.
    if (words_.size() <= 1 && levels_.front().path.root().help_when_empty && root_matches_.entries_.empty()) {
      const auto& path = levels_.front().path;
      return std::unexpected(ParseExit{.kind = ExitKind::HelpOnEmpty, .text = help_text(path, HelpForm::Short)});
    }
    for (std::size_t level = 0; level < levels_.size(); ++level) {
      if (Outcome end = validate(level)) return std::unexpected(std::move(*end));
    }
    return std::move(root_matches_);
  }

 private:
  // One command on the path typed so far. `matches` is not owned: it points to root_matches_ or to
  // an ArgMatches owned by its parent's matches.
  struct Level {
    CommandPath path;
    ArgMatches* matches;
    // Number of positionals already filled; a repeatable one is not counted, so it keeps taking
    // words.
    std::size_t next_positional = 0;
  };
  using Visible = CommandPath::Visible;

  // Stores the usage line before anything at this level can fail, because error() reads it from
  // the matches. The text is built before `path` is moved away.
  void enter(CommandPath path, ArgMatches* matches) {
    matches->usage_ = detail::usage_line(path, false);
    levels_.push_back({std::move(path), matches});
  }

  Level& current() { return levels_.back(); }

  // `level` selects whose usage line is shown: a bad value for a global option shows that of the
  // command declaring it.
  ParseExit error(UsageErrorKind kind, std::string_view message, std::size_t level) const {
    return {.kind = ExitKind::UsageError, .error = kind, .text = detail::error_text(levels_[level].matches->usage_, message)};
  }
  ParseExit error(UsageErrorKind kind, std::string_view message) const {
    return error(kind, message, levels_.size() - 1);
  }

  std::string help_text(const CommandPath& path, HelpForm form) const {
    return detail::render_help(path, form, options_.environment, options_.styled_help);
  }
  ParseExit help(const CommandPath& path, HelpForm form) const {
    return {.kind = ExitKind::Help, .text = help_text(path, form)};
  }

  // Sorts a word by its shape. Only the first "--" is a separator; after it each word is plain,
  // including "-x" and a second "--". A lone "-" is plain too, as it fails looks_like_option().
  Outcome take_word(std::size_t& i) {
    const std::string& word = words_[i];
    if (!after_separator_ && word == "--") {
      after_separator_ = true;
      return std::nullopt;
    }
    if (!after_separator_ && word.starts_with("--")) return take_long(i);
    if (!after_separator_ && looks_like_option(word)) return take_short(i);
    return take_plain(i);
  }

  // visible_args() puts the command's own arguments first, so they are tried before the globals of
  // its ancestors.
  std::optional<Visible> find_arg(auto&& matches_name) {
    for (const Visible& visible : current().path.visible_args()) {
      if (visible.arg->kind != ArgKind::Positional && matches_name(*visible.arg)) return visible;
    }
    return std::nullopt;
  }

  Outcome take_long(std::size_t& i) {
    const std::string_view body = std::string_view(words_[i]).substr(2);
    // Splits at the first '=': "--set=a=b" gives name "set" and value "a=b". "--set=" attaches an
    // empty value, which differs from no value: the next word is then not taken.
    const auto equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    std::optional<std::string> attached;
    if (equals != std::string_view::npos) attached = std::string(body.substr(equals + 1));

    const auto found = find_arg([&](const ArgSpec& arg) { return !arg.long_name.empty() && arg.long_name == name; });
    if (!found) {
      // Built-in names are tried only after declared ones, so a declared "help" would hide this;
      // check_command() rejects such a name.
      if (name == "help") return help(current().path, HelpForm::Long);
      if (name == "version" && current().path.has_version()) return version();
      return error(UsageErrorKind::UnknownArgument,
                   fmt::format("unexpected argument '--{}' found", utf8::lossy(name)));
    }
    if (found->arg->kind != ArgKind::Option) {
      if (attached) {
        return error(UsageErrorKind::UnexpectedValue,
                     fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                 utf8::lossy(*attached), arg_display(*found->arg)));
      }
      return count_occurrence(*found, i);
    }
    return take_option_value(*found, std::move(attached), i);
  }

  Outcome take_short(std::size_t& i) {
    const std::string_view word = words_[i];
    // Walks a cluster of letters: with -v a count and -l an option, "-vlinfo" counts v and then
    // gives l the value "info".
    for (std::size_t at = 1; at < word.size();) {
      const std::string_view letter = char_at(word, at);
      const auto found =
          find_arg([&](const ArgSpec& arg) { return arg.short_name != 0 && letter == std::string_view(&arg.short_name, 1); });
      if (!found) {
        if (letter == "h") return help(current().path, HelpForm::Short);
        if (letter == "V" && current().path.has_version()) return version();
        return error(UsageErrorKind::UnknownArgument,
                     fmt::format("unexpected argument '-{}' found", utf8::lossy(letter)));
      }
      if (found->arg->kind == ArgKind::Option) {
        std::optional<std::string> attached;
        // An option ends the cluster; as its last letter it has no attached value and takes the
        // next word.
        if (at + 1 < word.size()) attached = std::string(word.substr(at + 1));
        return take_option_value(*found, std::move(attached), i);
      }
      if (Outcome end = count_occurrence(*found, i)) return end;
      at += letter.size();
    }
    return std::nullopt;
  }

  Outcome take_plain(std::size_t i) {
    Level& level = current();
    const CommandSpec& command = level.path.current();
    const std::string& word = words_[i];
    // A command with subcommands treats the word as a command name, even after "--"; positionals
    // are not looked at.
    if (!command.subcommands.empty()) {
      if (command.help_subcommand && word == "help") return help_subcommand(i + 1);
      const auto sub = std::find_if(command.subcommands.begin(), command.subcommands.end(),
                                    [&](const CommandSpec& candidate) { return candidate.name == word; });
      if (sub == command.subcommands.end()) {
        return error(UsageErrorKind::UnrecognizedSubcommand,
                     fmt::format("unrecognized subcommand '{}'", utf8::lossy(word)));
      }
      level.matches->subcommand_name_ = sub->name;
      level.matches->subcommand_ = std::make_unique<ArgMatches>();
      // The nested matches must exist before this call, which stores a pointer to them. It can
      // also reallocate levels_, so `level` must not be used afterwards.
      enter(level.path.child(*sub), level.matches->subcommand_.get());
      return std::nullopt;
    }
    std::size_t seen = 0;
    for (const auto& arg : command.args) {
      if (arg.kind != ArgKind::Positional) continue;
      // Skips the positionals already filled. With next_positional 1, the first is passed over and
      // the second takes the word.
      if (seen++ < level.next_positional) continue;
      // Advancing only past single-valued positionals lets a repeatable one absorb each remaining
      // plain word.
      if (!arg.multiple) ++level.next_positional;
      return store_values({&arg, levels_.size() - 1}, word, ValueSource::CommandLine, i);
    }
    return error(UsageErrorKind::UnknownArgument, fmt::format("unexpected argument '{}' found", utf8::lossy(word)));
  }

  // "help" followed by command words: the long help of the command they name.
  Outcome help_subcommand(std::size_t first) {
    CommandPath path = current().path;
    for (std::size_t i = first; i < words_.size(); ++i) {
      const auto& subs = path.current().subcommands;
      const auto sub = std::find_if(subs.begin(), subs.end(),
                                    [&](const CommandSpec& candidate) { return candidate.name == words_[i]; });
      if (sub == subs.end()) {
        return error(UsageErrorKind::UnrecognizedSubcommand,
                     fmt::format("unrecognized subcommand '{}'", utf8::lossy(words_[i])));
      }
      path = path.child(*sub);
    }
    return help(path, HelpForm::Long);
  }

  ParseExit version() const {
    return {.kind = ExitKind::Version, .text = levels_.front().path.version_line()};
  }

  ArgMatches::Entry* entry(const Visible& visible) {
    // Looks in the level that declares the argument, so a global flag given once before and once
    // after the subcommand is seen as repeated.
    auto& entries = levels_[visible.level].matches->entries_;
    const auto it = entries.find(visible.arg->id);
    return it == entries.end() ? nullptr : &it->second;
  }

  Outcome count_occurrence(const Visible& visible, std::size_t position) {
    ArgMatches::Entry* existing = entry(visible);
    if (existing != nullptr && visible.arg->kind == ArgKind::Flag) {
      return error(UsageErrorKind::RepeatedArgument,
                   fmt::format("the argument '{}' cannot be used multiple times", arg_display(*visible.arg)));
    }
    if (existing == nullptr) {
      existing = &levels_[visible.level].matches->entries_[visible.arg->id];
      existing->first_position = position;
    }
    // Stops at 255 instead of wrapping to 0.
    if (existing->count < std::numeric_limits<std::uint8_t>::max()) ++existing->count;
    return std::nullopt;
  }

  Outcome take_option_value(const Visible& visible, std::optional<std::string> attached, std::size_t& i) {
    const ArgSpec& arg = *visible.arg;
    // Kept from before `i` moves on, so the position is that of the option, not of its value.
    const std::size_t position = i;
    if (!attached) {
      // "--level -x" is an error rather than a value; "--level=-x" passes it. A lone "-" is
      // accepted as a value.
      if (i + 1 >= words_.size() || (!after_separator_ && looks_like_option(words_[i + 1]))) {
        return error(UsageErrorKind::EmptyValue,
                     fmt::format("a value is required for '{}' but none was supplied", arg_display(arg)));
      }
      attached = words_[++i];
    }
    if (!arg.multiple && entry(visible) != nullptr) {
      return error(UsageErrorKind::RepeatedArgument,
                   fmt::format("the argument '{}' cannot be used multiple times", arg_display(arg)));
    }
    return store_values(visible, *attached, ValueSource::CommandLine, position);
  }

  // Checks every piece of `raw` and appends it to the argument's values.
  Outcome store_values(const Visible& visible, std::string_view raw, ValueSource source, std::size_t position) {
    const ArgSpec& arg = *visible.arg;
    std::vector<std::string_view> pieces =
        arg.delimiter != 0 ? text::split(raw, arg.delimiter) : std::vector<std::string_view>{raw};
    std::vector<std::string> accepted;
    for (std::string_view piece : pieces) {
      auto checked = check_value(arg, piece);
      if (!checked) return error(checked.error().first, checked.error().second, visible.level);
      accepted.push_back(std::move(*checked));
    }
    auto& entries = levels_[visible.level].matches->entries_;
    auto [it, inserted] = entries.try_emplace(arg.id);
    // Later occurrences append values but keep the source and position of the first.
    if (inserted) {
      it->second.source = source;
      it->second.first_position = position;
    }
    for (auto& value : accepted) it->second.values.push_back(std::move(value));
    return std::nullopt;
  }

  using Failure = std::pair<UsageErrorKind, std::string>;

  // Returns the text to store, or the error kind and message. The order matters: emptiness,
  // encoding, accepted names, then the program's check, which can thus count on valid UTF-8 for a
  // Text argument and on a declared name where there is a list.
  std::expected<std::string, Failure> check_value(const ArgSpec& arg, std::string_view value) const {
    const auto failure = [](UsageErrorKind kind, std::string message) {
      return std::unexpected(Failure{kind, std::move(message)});
    };
    if (value.empty() && (arg.value_type == ValueType::Path || !arg.possible_values.empty())) {
      return failure(UsageErrorKind::EmptyValue,
                     fmt::format("a value is required for '{}' but none was supplied", arg_display(arg)));
    }
    if (arg.value_type == ValueType::Text && !utf8::is_valid(value)) {
      return failure(UsageErrorKind::InvalidUtf8, "invalid UTF-8 was detected in one or more arguments");
    }
    std::string accepted(value);
    if (!arg.possible_values.empty()) {
      const auto match = std::find_if(arg.possible_values.begin(), arg.possible_values.end(), [&](const PossibleValue& candidate) {
        return arg.ignore_case ? equals_ignore_ascii_case(candidate.name, value) : candidate.name == value;
      });
      if (match == arg.possible_values.end()) {
        std::string names;
        for (const auto& candidate : arg.possible_values) names += (names.empty() ? "" : ", ") + candidate.name;
        return failure(UsageErrorKind::InvalidValue,
                       fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", value, arg_display(arg), names));
      }
      // The declared spelling replaces the typed one: with ignore_case, "INFO" is stored as "info"
      // if declared so.
      accepted = match->name;
    }
    if (arg.check) {
      if (auto checked = arg.check(accepted); !checked) {
        return failure(UsageErrorKind::InvalidValue, fmt::format("invalid value '{}' for '{}': {}", utf8::lossy(value),
                                                                 arg_display(arg), checked.error().full()));
      }
    }
    return accepted;
  }

  Outcome apply_environment(Level& level) {
    // store_values() needs the index of the level, recovered here from the element's place in the
    // vector; `level` must be an element of levels_.
    const std::size_t index = static_cast<std::size_t>(&level - levels_.data());
    for (const auto& arg : level.path.current().args) {
      // The command line wins: the variable is not even read when the argument is already present.
      if (arg.env.empty() || level.matches->contains(arg.id)) continue;
      const auto value = options_.environment(arg.env);
      if (!value || value->empty()) continue;
      if (Outcome end = store_values({&arg, index}, *value, ValueSource::Environment, kFromEnvironment)) return end;
    }
    return std::nullopt;
  }

  Outcome validate(std::size_t index) {
    const Level& level = levels_[index];
    const CommandSpec& command = level.path.current();
    const ArgMatches& matches = *level.matches;
    if (Outcome end = check_conflicts(index)) return end;
    // Only the deepest level can lack a subcommand, since each level above it was left by entering
    // one.
    if (index + 1 == levels_.size() && command.subcommand_required && !matches.subcommand()) {
      std::string names;
      for (const auto& sub : command.subcommands) names += (names.empty() ? "" : ", ") + sub.name;
      if (command.help_subcommand) names += (names.empty() ? "" : ", ") + std::string("help");
      return error(UsageErrorKind::MissingSubcommand,
                   fmt::format("'{}' requires a subcommand but one was not provided\n  [subcommands: {}]",
                               level.path.display, names),
                   index);
    }
    std::vector<const ArgSpec*> missing;
    const auto add_missing = [&](const ArgSpec* arg) {
      if (std::find(missing.begin(), missing.end(), arg) == missing.end()) missing.push_back(arg);
    };
    for (const auto& arg : command.args) {
      if (matches.contains(arg.id)) continue;
      const bool required_by_other = std::any_of(command.args.begin(), command.args.end(), [&](const ArgSpec& other) {
        return matches.contains(other.id) &&
               std::find(other.requires_args.begin(), other.requires_args.end(), arg.id) != other.requires_args.end();
      });
      // A missing_by_id argument still joins this list when a present argument requires it;
      // otherwise it waits for the loop below.
      if ((arg.required && !arg.missing_by_id) || required_by_other) add_missing(&arg);
    }
    if (!missing.empty()) {
      std::string message = "the following required arguments were not provided:";
      for (const ArgSpec* arg : missing) message += "\n  " + arg_display(*arg);
      return error(UsageErrorKind::MissingRequired, message, index);
    }
    for (const auto& arg : command.args) {
      if (arg.required && arg.missing_by_id && !matches.contains(arg.id)) {
        return error(UsageErrorKind::MissingRequired,
                     fmt::format("the following required argument was not provided: {}", arg.id), index);
      }
    }
    return std::nullopt;
  }

  // Names the argument given first on the command line, then the one it cannot be used with.
  Outcome check_conflicts(std::size_t index) {
    const CommandSpec& command = levels_[index].path.current();
    const auto& entries = levels_[index].matches->entries_;
    // Environment values are included, so a variable can conflict with a typed option.
    std::vector<std::pair<std::size_t, const ArgSpec*>> present;
    for (const auto& arg : command.args) {
      if (const auto it = entries.find(arg.id); it != entries.end()) present.emplace_back(it->second.first_position, &arg);
    }
    // Letters of one cluster share a word index, as environment values share theirs; the stable
    // sort keeps such ties in declaration order.
    std::stable_sort(present.begin(), present.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto lists = [](const ArgSpec& arg, const std::string& id) {
      return std::find(arg.conflicts_with.begin(), arg.conflicts_with.end(), id) != arg.conflicts_with.end();
    };
    for (std::size_t a = 0; a < present.size(); ++a) {
      for (std::size_t b = a + 1; b < present.size(); ++b) {
        const ArgSpec& first = *present[a].second;
        const ArgSpec& second = *present[b].second;
        // One side declaring the conflict is enough.
        if (lists(first, second.id) || lists(second, first.id)) {
          return error(UsageErrorKind::ArgumentConflict,
                       fmt::format("the argument '{}' cannot be used with '{}'", arg_display(first), arg_display(second)),
                       index);
        }
      }
    }
    return std::nullopt;
  }

  ArgMatches root_matches_;
  std::vector<Level> levels_;
  std::span<const std::string> words_;
  const ParseOptions& options_;
  // Not reset on entering a subcommand, so a separator before the subcommand word also holds for
  // the words after it.
  bool after_separator_ = false;
};

std::expected<ArgMatches, ParseExit> parse(const CommandSpec& command, std::span<const std::string> words,
                                           const ParseOptions& options) {
  return Parser(command, words, options).run();
}

std::vector<std::string> arguments(int argc, const char* const* argv) {
  return std::vector<std::string>(argv, argv + argc);
}

}  // namespace tamso::cli
