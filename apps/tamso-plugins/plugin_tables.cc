/*
 * Answers the three plug-in queries by turning manifests and directory entries into rows of a text
 * table. Manifest strings arrive encoded and are decoded before they reach a cell. The info and
 * default-plugins queries stop at a load failure with a logged error and no table, whereas the
 * directory listing turns a failure into a row and carries on. Each table is built in full before
 * it is printed, so an early return leaves no partial output.
 */
#include "plugin_tables.h"

#include <cstdio>
#include <filesystem>

#include "cli/table.h"
#include "plugin_manager/wit/string_value.h"
#include "support/logger.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::plugin_cli {

using plugin_manager::wit::decode_string_value;

namespace {

constexpr std::string_view kTarget = "tamso_plugins";

// The table and its closing line feed go out in one write, then a flush.
void print(const cli::Table& table) {
  std::string text = table.render(false) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The final name of a path, or "<ERROR>" when it has none.
std::string final_name(const std::string& path) {
  // "plugins/a.wasm" gives "a.wasm", while "plugins/" has an empty final name and falls to the
  // marker below.
  std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || name == "." || name == "..") return "<ERROR>";
  return utf8::lossy(name);
}

}  // namespace

// Keys k1 and k2 with codes 1 and 2 give "k1:1, k2:2"; an empty list gives an empty cell.
std::string join_capabilities(const std::vector<plugin_manager::wit::CapabilityEntry>& capabilities) {
  std::string joined;
  for (const auto& capability : capabilities) {
    if (!joined.empty()) joined += ", ";
    joined += fmt::format("{}:{}", decode_string_value(capability.key), capability.capability);
  }
  return joined;
}

std::string join_events(const std::vector<plugin_manager::wit::StringValue>& events) {
  std::string joined;
  for (const auto& event : events) {
    if (!joined.empty()) joined += ", ";
    joined += decode_string_value(event);
  }
  return joined;
}

// HomePrefix::Keep is passed with the path, which otherwise reaches the manager just as it was
// typed.
int show_plugin_info(plugin_manager::PluginManager& manager, const std::string& plugin_file) {
  auto plugin = manager.load_plugin_file(plugin_file, plugin_manager::HomePrefix::Keep);
  if (!plugin) {
    log::error(kTarget, "Failed to load plugin file: {}", plugin.error().full());
    return 1;
  }
  // A reference into the loaded plug-in, which therefore has to stay alive until the rows are
  // filled.
  const auto& manifest = (*plugin)->manifest();
  cli::Table table;
  table.set_header({"Key", "Value"});
  table.add_row({"name", decode_string_value(manifest.name)});
  table.add_row({"version", decode_string_value(manifest.version)});
  table.add_row({"description", decode_string_value(manifest.description)});
  table.add_row({"interface version", std::to_string(manifest.interface_version)});
  table.add_row({"capabilities", join_capabilities(manifest.capabilities)});
  table.add_row({"events", join_events(manifest.events)});
  print(table);
  return 0;
}

// Settings without core plug-ins count as an empty list, not as an error. One result covers the
// whole list, so a failure prints no row for plug-ins that did load.
int list_default_plugins(plugin_manager::PluginManager& manager, const config::Settings& settings) {
  auto plugins =
      plugin_manager::load_plugin_by_name(manager, settings.core_plugins.value_or(std::vector<std::string>{}));
  if (!plugins) {
    log::error(kTarget, "Failed to load the default plugins: {}", plugins.error().full());
    return 1;
  }
  cli::Table table;
  table.set_header({"Plugin", "Version", "Path"});
  for (const auto& plugin : *plugins)
    table.add_row({decode_string_value(plugin->manifest().name), decode_string_value(plugin->manifest().version),
                   utf8::lossy(plugin->path())});
  print(table);
  return 0;
}

// An entry that failed still gets a row: its file name stands in for the plug-in name, the version
// stays blank and the error takes the description column.
int list_installed_plugins(plugin_manager::PluginManager& manager, const config::Settings& settings) {
  cli::Table table;
  table.set_header({"Plugin", "Version", "Description"});
  for (const auto& entry : manager.list_installed_plugins(plugin_manager::plugin_directory(settings))) {
    if (entry.outcome)
      table.add_row({entry.outcome->name, entry.outcome->version, entry.outcome->description});
    else
      table.add_row({final_name(entry.path), "", "ERROR: " + entry.outcome.error().full()});
  }
  print(table);
  return 0;
}

}  // namespace tamso::plugin_cli
