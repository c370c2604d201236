/*
 * Answers lookups by argument id over the entries a parse recorded for one command level. The
 * accessors share find(), and an absent argument yields an empty or zero answer rather than an
 * error, so callers need not test contains() first.
 */
#include "cli/arg_matches.h"

#include "cli/detail/command_path.h"

namespace tamso::cli {

const ArgMatches::Entry* ArgMatches::find(std::string_view id) const {
  const auto it = entries_.find(id);
  return it == entries_.end() ? nullptr : &it->second;
}

bool ArgMatches::contains(std::string_view id) const { return find(id) != nullptr; }

std::optional<std::string> ArgMatches::value(std::string_view id) const {
  const Entry* entry = find(id);
  // An entry may hold no values, so contains() can be true while this returns nothing.
  if (entry == nullptr || entry->values.empty()) return std::nullopt;
  return entry->values.front();
}

std::vector<std::string> ArgMatches::values(std::string_view id) const {
  const Entry* entry = find(id);
  return entry == nullptr ? std::vector<std::string>{} : entry->values;
}

std::uint8_t ArgMatches::count(std::string_view id) const {
  const Entry* entry = find(id);
  return entry == nullptr ? 0 : entry->count;
}

std::optional<ValueSource> ArgMatches::source(std::string_view id) const {
  const Entry* entry = find(id);
  if (entry == nullptr) return std::nullopt;
  return entry->source;
}

std::optional<std::string> ArgMatches::subcommand_name() const {
  // Presence is judged by the pointer, so a name is reported only when subcommand() has matches to
  // go with it.
  if (!subcommand_) return std::nullopt;
  return subcommand_name_;
}

ParseExit ArgMatches::usage_error(UsageErrorKind kind, std::string_view message) const {
  return {.kind = ExitKind::UsageError, .error = kind, .text = detail::error_text(usage_, message)};
}

}  // namespace tamso::cli
