/*
 * Turns operations and their data into Map values and diagnostic text, and resolves the
 * expressions in their names. The Map form nests: an operation asks its data, which asks its
 * options, and absent optional parts get no key. The diagnostic form follows the same nesting but
 * writes None for them and also shows spans and the sequence. Resolution works on a copy and
 * passes the first resolver error to the caller.
 */
#include "models/operation.h"

#include <fmt/ranges.h>

#include "models/debug_text.h"
#include "support/try.h"

namespace tamso::models {

namespace {

// Accepts the include and exclude vectors as well as the tag set: vectors keep their written order
// and duplicates, tags come out sorted and unique.
DataValue string_list(const auto& texts) {
  DataList items;
  for (const std::string& text : texts) items.push_back(DataValue::string(text));
  return DataValue::list(std::move(items));
}

// The doubled braces in the format string print as single ones; the span shown here is absent from
// the Map form.
std::string debug_spanned(const std::optional<WithSpan<DataValue>>& value) {
  if (!value) return "None";
  return fmt::format("Some(WithSpan {{ value: {}, span: {} }})", value->value.to_debug_string(), value->span.to_debug_string());
}

std::string debug_list(const auto& texts) {
  std::vector<std::string> quoted;
  for (const std::string& text : texts) quoted.push_back(detail::debug_quote(text));
  return fmt::format("[{}]", fmt::join(quoted, ", "));
}

// Resolves one name; a result that is not a String leaves the name as written.
Result<std::string> resolve_name(const std::string& text, DataResolver& resolver) {
  // The value needs a name because if_string() points into it; the text is copied out before it
  // goes away. An expression that gives Integer 5 therefore returns the expression's own text, not
  // "5".
  const DataValue value = TRY(resolve_expressions_in_str(text, std::nullopt, resolver));
  if (const std::string* resolved = value.if_string()) return *resolved;
  return text;
}

// Gives one result per input in the same order, so names that resolve to the same text stay as
// duplicates. An error discards the names resolved so far.
Result<std::vector<std::string>> resolve_names(const std::vector<std::string>& texts, DataResolver& resolver) {
  std::vector<std::string> resolved;
  for (const std::string& text : texts) resolved.push_back(TRY(resolve_name(text, resolver)));
  return resolved;
}

}  // namespace

DataValue OperationOptions::to_data_value() const {
  DataMap entries;
  if (follow_redirects) entries.emplace("followRedirects", DataValue::boolean(*follow_redirects));
  return DataValue::map(std::move(entries));
}

std::string OperationOptions::to_debug_string() const {
  return fmt::format("OperationOptions {{ follow_redirects: {} }}",
                     follow_redirects ? fmt::format("Some({})", *follow_redirects) : "None");
}

DataValue OperationData::to_data_value() const {
  DataMap entries;
  if (dataset) entries.emplace("dataset", DataValue::string(dataset->value));
  if (parameters) entries.emplace("parameters", parameters->value);
  if (ignore) entries.emplace("ignore", ignore->value);
  if (expected) entries.emplace("expected", expected->value);
  // Options that are present but have no switch set still add the key, with an empty Map as its
  // value.
  if (options) entries.emplace("options", options->to_data_value());
  return DataValue::map(std::move(entries));
}

std::string OperationData::to_debug_string() const {
  const std::string shown_dataset =
      dataset ? fmt::format("Some(WithSpan {{ value: {}, span: {} }})", detail::debug_quote(dataset->value), dataset->span.to_debug_string())
              : "None";
  return fmt::format("OperationData {{ dataset: {}, parameters: {}, ignore: {}, expected: {}, options: {} }}", shown_dataset,
                     debug_spanned(parameters), debug_spanned(ignore), debug_spanned(expected),
                     options ? "Some(" + options->to_debug_string() + ")" : "None");
}

std::string GlobalData::to_debug_string() const {
  return fmt::format("GlobalData {{ apply: {}, data: {} }}", apply, data.to_debug_string());
}

Result<Operation> Operation::resolve_expressions(DataResolver& resolver) const {
  // Starting from a full copy carries over the key, data, tags, spans and sequence; a field added
  // later is also copied, but stays unresolved unless handled below.
  Operation resolved = *this;
  resolved.target = TRY(resolve_name(target, resolver));
  if (description) {
    const DataValue value = TRY(resolve_expressions_in_str(*description, std::nullopt, resolver));
    const std::string* text = value.if_string();
    // Differs from resolve_name: a description that gives Integer 5 becomes empty, so
    // to_data_value() then leaves out its key.
    resolved.description = text != nullptr ? std::optional(*text) : std::nullopt;
  }
  resolved.include = TRY(resolve_names(include, resolver));
  resolved.exclude = TRY(resolve_names(exclude, resolver));
  return resolved;
}

DataValue Operation::to_data_value() const {
  DataMap entries;
  entries.emplace("key", DataValue::string(key));
  entries.emplace("target", DataValue::string(target));
  entries.emplace("data", data.to_data_value());
  // Added even when empty, so readers of the Map find an empty List here rather than no key.
  entries.emplace("include", string_list(include));
  entries.emplace("exclude", string_list(exclude));
  entries.emplace("tags", string_list(tags));
  if (description) entries.emplace("description", DataValue::string(*description));
  return DataValue::map(std::move(entries));
}

std::string Operation::to_debug_string() const {
  return fmt::format(
      "Operation {{ key: {}, target: {}, description: {}, data: {}, include: {}, exclude: {}, tags: {}, span: {}, "
      "target_span: {}, sequence: {} }}",
      detail::debug_quote(key), detail::debug_quote(target), detail::debug_optional(description), data.to_debug_string(),
      debug_list(include), debug_list(exclude), debug_list(tags), span.to_debug_string(), target_span.to_debug_string(),
      sequence ? fmt::format("Some({})", *sequence) : "None");
}

}  // namespace tamso::models
