/*
 * Builds one LoadedFile for each of three detail types and compares the event data made from it: a
 * map with the file type, a details map tagged by "type", and the plug-in when there is one.
 */
#include "plugin_manager/loaded_file_event.h"

#include <gtest/gtest.h>

namespace tamso::plugin_manager {
namespace {

using models::DataValue;

TEST(LoadedFileEventTest, DataNamesTheKindTheFileAndThePlugin) {
  LoadedFile data_sets{DataSetFileDetails{"users.yaml", {"admins", "guests"}}, "Data Sets 'admins, guests'",
                       "data:1.0.0"};
  EXPECT_EQ(loaded_file_event_data(data_sets),
            DataValue::map({{"file_type", DataValue::string("Data Sets 'admins, guests'")},
                            {"details", DataValue::map({{"type", DataValue::string("dataset-file")},
                                                        {"file", DataValue::string("users.yaml")},
                                                        {"datasets", DataValue::list({DataValue::string("admins"),
                                                                                      DataValue::string("guests")})}})},
                            {"plugin", DataValue::string("data:1.0.0")}}));

  // The metadata is a map of its own, and the check below expects it nested unchanged under the
  // operation rather than merged with id and description.
  LoadedOperation get{"get-user", "Reads a user", DataValue::map({{"idAlias", DataValue::string("getUser")}})};
  LoadedFile operations{OperationFileDetails{"api.yaml", {get}}, "OpenAPI", std::nullopt};
  auto value = loaded_file_event_data(operations);
  // Without a plug-in the key is left out altogether; a listener must not expect a null entry
  // under it.
  EXPECT_EQ(value.find("plugin"), nullptr);
  EXPECT_EQ(*value.find("details"),
            DataValue::map(
                {{"type", DataValue::string("operation-file")},
                 {"file", DataValue::string("api.yaml")},
                 {"operations", DataValue::list({DataValue::map({{"id", DataValue::string("get-user")},
                                                                 {"description", DataValue::string("Reads a user")},
                                                                 {"metadata", get.metadata}})})}}));

  // A script has no file entry: its details hold the namespace beside the type tag, and nothing
  // else.
  LoadedFile script{LuaScriptDetails{"helpers"}, "Lua Script", std::nullopt};
  EXPECT_EQ(*loaded_file_event_data(script).find("details"),
            DataValue::map({{"type", DataValue::string("lua-script")}, {"namespace", DataValue::string("helpers")}}));
}

}  // namespace
}  // namespace tamso::plugin_manager
