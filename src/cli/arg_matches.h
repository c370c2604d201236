#pragma once
// The values a successful parse found, by argument id.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/parse_exit.h"

namespace tamso::cli {

/// Where a value came from.
enum class ValueSource : std::uint8_t { CommandLine, Environment };

/// The parsed arguments of one command level, with the selected subcommand's matches beneath it.
/// Values are texts as given (raw bytes for ValueType::Path), after delimiter splits; a possible
/// value is kept under its declared name. A global argument lives in the matches of the command
/// that declares it.
class ArgMatches {
 public:
  /// True when the argument got a value, a flag or a count, from the command line or the environment.
  bool contains(std::string_view id) const;
  /// The first value; nothing when absent.
  std::optional<std::string> value(std::string_view id) const;
  /// Every value in order; empty when absent.
  std::vector<std::string> values(std::string_view id) const;
  /// True when a flag was given.
  bool flag(std::string_view id) const { return contains(id); }
  /// How often a count argument was given (0 when absent).
  std::uint8_t count(std::string_view id) const;
  /// Where the argument came from; nothing when absent.
  std::optional<ValueSource> source(std::string_view id) const;

  /// The selected subcommand's name, or nothing.
  std::optional<std::string> subcommand_name() const;
  /// The selected subcommand's matches, or null. Owned by this object.
  const ArgMatches* subcommand() const { return subcommand_.get(); }

  /// A usage error of this command line with `message` after "error: ", followed by this command's
  /// usage line and the hint to try --help: for checks that a program makes while it reads the
  /// matches into its own record.
  ParseExit usage_error(UsageErrorKind kind, std::string_view message) const;

 private:
  friend class Parser;

  struct Entry {
    std::vector<std::string> values;
    std::uint8_t count = 0;
    ValueSource source = ValueSource::CommandLine;
    std::size_t first_position = 0;  // index of the first occurrence among the words
  };
  const Entry* find(std::string_view id) const;

  std::map<std::string, Entry, std::less<>> entries_;
  std::string subcommand_name_;
  std::unique_ptr<ArgMatches> subcommand_;
  std::string usage_;  // the usage line of this command level, for usage_error()
};

}  // namespace tamso::cli
