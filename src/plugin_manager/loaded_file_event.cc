/*
 * Turns a LoadedFile into the Map sent as event data. An overload of details_value for each kind
 * of details builds the inner Map with its "type" tag, and loaded_file_event_data wraps that Map
 * with the file type and the plug-in key.
 */
#include "plugin_manager/loaded_file_event.h"

namespace tamso::plugin_manager {

using models::DataValue;

namespace {

DataValue details_value(const OperationFileDetails& details) {
  models::DataList operations;
  // The metadata goes in as it stands, being a DataValue already; the id and description are
  // wrapped as strings.
  for (const auto& operation : details.operations)
    operations.push_back(DataValue::map({{"id", DataValue::string(operation.id)},
                                         {"description", DataValue::string(operation.description)},
                                         {"metadata", operation.metadata}}));
  return DataValue::map({{"type", DataValue::string("operation-file")},
                         {"file", DataValue::string(details.file)},
                         {"operations", DataValue::list(std::move(operations))}});
}

DataValue details_value(const DataSetFileDetails& details) {
  models::DataList names;
  for (const auto& name : details.datasets) names.push_back(DataValue::string(name));
  return DataValue::map({{"type", DataValue::string("dataset-file")},
                         {"file", DataValue::string(details.file)},
                         {"datasets", DataValue::list(std::move(names))}});
}

DataValue details_value(const LuaScriptDetails& details) {
  return DataValue::map(
      {{"type", DataValue::string("lua-script")}, {"namespace", DataValue::string(details.namespace_)}});
}

}  // namespace

DataValue loaded_file_event_data(const LoadedFile& file) {
  // The generic visitor picks the overload by the alternative held, so a new alternative without
  // its own details_value does not compile.
  models::DataMap data{
      {"file_type", DataValue::string(file.file_type)},
      {"details", std::visit([](const auto& details) { return details_value(details); }, file.details)}};
  // Without a plug-in the entry is left out, not set to Null.
  if (file.plugin) data.emplace("plugin", DataValue::string(*file.plugin));
  return DataValue::map(std::move(data));
}

}  // namespace tamso::plugin_manager
