#include "models/data_path.h"

#include <string>

#include "support/logger.h"
#include "support/try.h"

namespace tamso::models {

namespace {

constexpr std::string_view kTarget = "tamso_models::testcases::data";

// The path as a bracketed list of quoted texts, for the trace record.
std::string path_debug(std::span<const std::string_view> path) {
  std::string out = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += ", ";
    const std::string quoted = DataValue::from_str_slice(path[i]).to_debug_string();
    out += std::string_view(quoted).substr(7, quoted.size() - 8);  // drop the "String(...)" around it
  }
  return out + "]";
}

void trace_step(const DataValue& value, std::span<const std::string_view> path) {
  if (!log::enabled(log::Level::Trace, kTarget)) return;
  log::trace(kTarget, ">>> evaluate_data_expression({}, {})", value.to_debug_string(), path_debug(path));
}

// The list a wildcard makes of a value: a map's values, a list's elements, or the value alone.
DataValue spread(const DataValue& value) {
  if (const DataMap* entries = value.if_map()) {
    DataList values;
    values.reserve(entries->size());
    for (const auto& [key, entry] : *entries) values.push_back(entry);
    return DataValue::list(std::move(values));
  }
  if (value.is_list()) return value;
  return DataValue::list({value});
}

}  // namespace

Result<DataValue> evaluate_data_expression(const DataValue& value, std::span<const std::string_view> path) {
  // Steps into maps and wildcards loop instead of recursing, so a long path costs no stack; only a
  // key applied to a list recurses, once per level of list nesting in the value.
  DataValue spread_value;
  const DataValue* current = &value;
  while (true) {
    trace_step(*current, path);
    if (path.empty()) return *current;
    const std::string_view segment = path.front();
    const auto rest = path.subspan(1);
    if (segment == "*") {
      DataValue values = spread(*current);
      if (rest.empty()) return values;
      spread_value = std::move(values);
      current = &spread_value;
    } else if (const DataMap* entries = current->if_map()) {
      const auto found = entries->find(std::string(segment));
      if (found == entries->end()) return fail("There is no entry with key '{}'", segment);
      if (rest.empty()) return found->second;
      current = &found->second;
    } else if (const DataList* items = current->if_list()) {
      DataList results;
      results.reserve(items->size());
      for (const DataValue& item : *items) results.push_back(TRY(evaluate_data_expression(item, path)));
      return DataValue::list(std::move(results));
    } else {
      return DataValue::null();
    }
    path = rest;
  }
}

}  // namespace tamso::models
