#include "support/log_filter.h"

#include "support/text.h"

namespace tamso::log {

namespace {

// "off" switches a target off; every other word must name a level.
std::optional<std::optional<Level>> parse_directive_level(std::string_view word) {
  if (text::to_lower_ascii(word) == "off") return std::optional<Level>{};
  if (auto level = parse_level(word)) return std::optional<Level>{*level};
  return std::nullopt;
}

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  for (char c : target) {
    if (c == ' ' || c == '\t' || c == ',' || c == '"') return false;
  }
  return true;
}

}  // namespace

bool Filter::add_directive(std::string_view raw) {
  const std::string_view directive = text::trim(raw);
  if (directive.empty()) return true;
  const auto eq = directive.rfind('=');
  // A bare word is a default level when it names one, otherwise a target enabled at every level.
  // The '=' inside "plugin{name=x}" belongs to the target, so only a trailing "=LEVEL" splits.
  if (eq != std::string_view::npos) {
    const auto level = parse_directive_level(text::trim(directive.substr(eq + 1)));
    const std::string_view target = text::trim(directive.substr(0, eq));
    if (level && valid_target(target)) {
      directives_.push_back({std::string(target), *level});
      return true;
    }
    if (directive.back() != '}') return false;
  }
  if (auto level = parse_directive_level(directive)) {
    default_ = *level;
    return true;
  }
  if (!valid_target(directive)) return false;
  directives_.push_back({std::string(directive), Level::Trace});
  return true;
}

std::vector<std::string> Filter::add_directives(std::string_view directives) {
  std::vector<std::string> rejected;
  for (auto part : text::split(directives, ',')) {
    if (!add_directive(part)) rejected.emplace_back(text::trim(part));
  }
  return rejected;
}

bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const auto& directive : directives_) {
    if (!target.starts_with(directive.target)) continue;
    if (best == nullptr || directive.target.size() >= best->target.size()) best = &directive;
  }
  const std::optional<Level> threshold = best != nullptr ? best->level : default_;
  return threshold.has_value() && level >= *threshold;
}

std::optional<Level> Filter::most_verbose() const {
  std::optional<Level> result = default_;
  for (const auto& directive : directives_) {
    if (directive.level && (!result || *directive.level < *result)) result = directive.level;
  }
  return result;
}

}  // namespace tamso::log
