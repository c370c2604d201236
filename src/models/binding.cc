/*
 * Finds ${namespace:name} bindings in texts, asks a resolver for their values and puts the answers
 * in place. resolve_data_value() walks maps and lists and hands each text holding "${" to
 * resolve_expressions_in_str(), which locates the bindings, parses them one by one and builds the
 * result. Parsed bindings are views into the text and their offsets count from their own "$", so
 * the text must outlive them and the caller adds the position of the "$". The first failure stops
 * the whole resolution.
 */
#include "models/binding.h"

#include "support/logger.h"
#include "support/text.h"
#include "support/try.h"

namespace tamso::models {

namespace {

constexpr std::string_view kTarget = "tamso_models::bindings";

// The quoted, escaped text as the diagnostic form writes it, without the "String(...)" around it.
std::string quoted_debug(std::string_view text) {
  const std::string debug = DataValue::from_str_slice(text).to_debug_string();
  // Drops the 7 characters of "String(" and the final ")": String("ab") has 12 characters, and the
  // 4 from offset 7 are "ab" with its quotes.
  return debug.substr(7, debug.size() - 8);
}

std::string optional_debug(const std::optional<DataValue>& value) {
  return value ? "Some(" + value->to_debug_string() + ")" : "None";
}

Result<DataValue> resolve_binding(const Binding& binding, const std::optional<DataValue>& actual,
                                  DataResolver& resolver) {
  const std::string_view expression = binding.expression;
  // The first colon splits, so "a:b:c" asks namespace "a" for "b:c". Without a colon the namespace
  // is empty and the whole expression is the name.
  const auto colon = expression.find(':');
  const std::string_view raw_namespace = colon == std::string_view::npos ? std::string_view{} : expression.substr(0, colon);
  const std::string_view raw_name = colon == std::string_view::npos ? expression : expression.substr(colon + 1);
  auto answer = TRY(resolver.resolve_value(text::trim_unicode(raw_namespace), text::trim_unicode(raw_name), actual));
  // An empty answer means that the resolver does not serve the namespace, which is a failure here
  // because no other resolver is left to ask.
  if (!answer) return fail("'{}' is not a known namespace", raw_namespace);
  return std::move(*answer);
}

Result<Binding> parse_binding(std::string_view s, std::size_t index) {
  // substr() throws when the index lies past the end. With the clamp, such an index leaves an
  // empty rest and gives the ordinary error below.
  const std::string_view rest = s.substr(std::min(index, s.size()));
  if (!rest.starts_with("${")) return fail("Binding expressions must start with '${{'");
  char previous = 0;
  for (std::size_t i = 2; i < rest.size(); ++i) {
    // A "}" right after a backslash does not close the binding, and the backslash stays in the
    // expression. For "${a:b}" the loop stops at i = 5, giving expression "a:b", start 2 and end
    // 5.
    if (rest[i] == '}' && previous != '\\') {
      // Just "${}" counts as empty; "${ }" passes, since trimming happens later in
      // resolve_binding().
      if (i == 2) return fail("Empty binding expression");
      return Binding{rest.substr(2, i - 2), 2, i};
    }
    previous = rest[i];
  }
  return fail("Binding expressions must end with '}}'");
}

// Lists each "${" without regard to nesting, so some may lie inside another binding; the caller
// skips those.
std::vector<std::size_t> occurrences(std::string_view text) {
  std::vector<std::size_t> found;
  for (std::size_t at = text.find("${"); at != std::string_view::npos; at = text.find("${", at + 2)) {
    found.push_back(at);
  }
  return found;
}

}  // namespace

std::string Binding::to_debug_string() const {
  return fmt::format("Binding {{ expression: {}, start: {}, end: {} }}", quoted_debug(expression), start, end);
}

Result<Binding> parse_binding_expression(std::string_view s, std::size_t index) {
  Result<Binding> result = parse_binding(s, index);
  // Checked first so that the debug strings are not built when nobody records them.
  if (log::enabled(log::Level::Trace, kTarget)) {
    const std::string shown = result ? "Ok(" + result->to_debug_string() + ")" : "Err(" + result.error().full() + ")";
    log::write(log::Level::Trace, kTarget,
               {{"s", std::string(s)}, {"index", std::to_string(index)}, {"return", shown}},
               "parse_binding_expression");
  }
  return result;
}

Result<DataValue> resolve_expressions_in_str(std::string_view text, std::optional<DataValue> actual_value,
                                             DataResolver& resolver, BindingTrace trace) {
  const bool traced = trace == BindingTrace::Traced;
  const std::string_view t = text::trim_unicode(text);
  if (traced) log::trace(kTarget, "resolving '{}' with {}", t, optional_debug(actual_value));
  // Positions come from the original text alone, so a "${" inside a resolved value is not resolved
  // again here.
  const std::vector<std::size_t> found = occurrences(t);
  const auto parse = [traced](std::string_view s, std::size_t index) {
    // The tracing parser logs the full text it is given, so quiet resolution must call
    // parse_binding() directly.
    return traced ? parse_binding_expression(s, index) : parse_binding(s, index);
  };

  auto build = [&]() -> Result<DataValue> {
    if (found.size() == 1 && found.front() == 0) {
      const Binding binding = TRY(parse(t, 0));
      DataValue value = TRY(resolve_binding(binding, actual_value, resolver));
      // When the closing brace is the last character, the value keeps its variant, such as a
      // number or a map. Any text after it forces a String.
      if (binding.end + 1 == t.size()) return value;
      return DataValue::string(value.to_string() + std::string(t.substr(binding.end + 1)));
    }
    std::string built;
    std::size_t position = 0;
    for (std::size_t at : found) {
      // A "${" inside an earlier binding was consumed with it.
      if (at < position) continue;
      const Binding binding = TRY(parse(t, at));
      built.append(t.substr(position, at - position));
      built += TRY(resolve_binding(binding, actual_value, resolver)).to_string();
      // `position` is the first byte not yet copied. In "x${a:b}y" the binding is at 1 with end 5,
      // so copying resumes at 7, the "y".
      position = at + binding.end + 1;
    }
    built.append(t.substr(std::min(position, t.size())));
    return DataValue::string(std::move(built));
  };

  Result<DataValue> result = build();
  if (result && traced) log::trace(kTarget, "resolved '{}' -> Ok({})", t, result->to_debug_string());
  return result;
}

Result<DataValue> resolve_data_value(const DataValue& value, std::optional<DataValue> actual_value,
                                     DataResolver& resolver) {
  if (const std::string* text = value.if_string()) {
    // Returning early keeps a text without bindings exactly as it was, since resolving it would
    // trim its outer blanks.
    if (text->find("${") == std::string::npos) return value;
    return TRY_CONTEXT(resolve_expressions_in_str(*text, std::move(actual_value), resolver), "Resolving '{}'", *text);
  }
  if (const DataMap* entries = value.if_map()) {
    DataMap resolved;
    // Just the entries are resolved; a "${" in a key stays as written.
    for (const auto& [key, entry] : *entries) {
      std::optional<DataValue> child_actual;
      if (actual_value) {
        if (const DataValue* found = actual_value->find(key)) child_actual = *found;
      }
      resolved.emplace(key, TRY(resolve_data_value(entry, std::move(child_actual), resolver)));
    }
    return DataValue::map(std::move(resolved));
  }
  if (const DataList* items = value.if_list()) {
    DataList resolved;
    resolved.reserve(items->size());
    const DataList* actual_items = actual_value ? actual_value->if_list() : nullptr;
    for (std::size_t i = 0; i < items->size(); ++i) {
      std::optional<DataValue> child_actual;
      // Positions beyond a shorter actual list, or any position when the actual value is no list,
      // are resolved without an actual value.
      if (actual_items != nullptr && i < actual_items->size()) child_actual = (*actual_items)[i];
      resolved.push_back(TRY(resolve_data_value((*items)[i], std::move(child_actual), resolver)));
    }
    return DataValue::list(std::move(resolved));
  }
  return value;
}

}  // namespace tamso::models
