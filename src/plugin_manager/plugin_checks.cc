/*
 * Asks the plug-in that owns a catalogue entry whether it can take a file, some contents or a
 * content type. The checks share find_owner, which turns a missing plug-in into a logged error and
 * a negative answer, so a search can go on to another entry. The content type check looks at the
 * manifest first and calls the plug-in when nothing declared there matches.
 */
#include "plugin_manager/plugin_checks.h"

#include "models/capability.h"
#include "plugin_manager/content_type_pattern.h"
#include "plugin_manager/wit/string_value.h"
#include "plugin_manager/wit/value_tree.h"
#include "support/logger.h"

namespace tamso::plugin_manager {
namespace {

constexpr std::string_view kTarget = "plugin_manager";
constexpr std::string_view kCatalogueTarget = "plugin_manager::catalogue";

// Returns a shared pointer, which keeps the plug-in alive for the length of the check even if the
// directory lets go of it meanwhile.
std::shared_ptr<RunningPlugin> find_owner(PluginDirectory& plugins, std::string_view owner) {
  auto plugin = plugins.find_plugin(owner);
  if (!plugin) log::error(kTarget, "Unable to find plugin {}", owner);
  return plugin;
}

}  // namespace

bool plugin_can_load_file(PluginDirectory& plugins, std::string_view owner, std::string_view file_name,
                          std::string_view extension, std::span<const std::uint8_t> header) {
  const auto plugin = find_owner(plugins, owner);
  if (!plugin) return false;
  const std::string key = plugin->key();
  log::write(log::Level::Trace, kCatalogueTarget,
             {{"file_name", std::string(file_name)}, {"file_ext", std::string(extension)}}, "Calling {}.can_load_file",
             key);
  const bool answer = plugin->can_load_file(file_name, extension, header);
  log::trace(kCatalogueTarget, "{}.can_load_file returned {}", key, answer);
  return answer;
}

bool plugin_can_load_contents(PluginDirectory& plugins, std::string_view owner, const web::MediaType& content_type,
                              std::span<const std::uint8_t> contents) {
  const auto plugin = find_owner(plugins, owner);
  if (!plugin) return false;
  const std::string key = plugin->key();
  // The same text goes into the log field and to the plug-in, so the trace shows exactly what was
  // asked.
  const std::string type_text = content_type.to_string();
  log::write(log::Level::Trace, kCatalogueTarget, {{"content_type", type_text}}, "Calling {}.can_load_contents", key);
  const bool answer = plugin->can_load_contents(type_text, contents);
  log::trace(kCatalogueTarget, "{}.can_load_contents returned {}", key, answer);
  return answer;
}

bool manifest_declares_content_type(const wit::Manifest& manifest, std::string_view content_type) {
  for (const wit::CapabilityEntry& capability : manifest.capabilities) {
    // Capabilities of other kinds are passed over even when they carry a "content-type" pair.
    if (models::CapabilityKind::from_code(capability.capability) != models::CapabilityKind::data_format()) continue;
    for (const auto& [name, value] : capability.metadata) {
      if (wit::decode_string_value(name) != "content-type") continue;
      // The manifest value is the pattern and the argument is what it is tried on. A pair that
      // does not match does not settle the question, as a later pair or capability may still
      // match.
      if (content_type_matches(wit::fmt_data_value(value), content_type)) return true;
    }
  }
  return false;
}

std::shared_ptr<RunningPlugin> plugin_handles_content_type(PluginDirectory& plugins, std::string_view owner,
                                                           std::string_view content_type) {
  auto plugin = find_owner(plugins, owner);
  if (!plugin) return nullptr;
  const std::string key = plugin->key();
  log::debug(kTarget, "Checking if {} can handle '{}'", key, content_type);
  // The order matters: a match in the manifest short-circuits the call into the plug-in.
  const bool handles = manifest_declares_content_type(plugin->manifest(), content_type) ||
                       plugin->can_handle_content_type(content_type);
  log::debug(kTarget, "{} supports '{}' -> {}", key, content_type, handles);
  return handles ? plugin : nullptr;
}

}  // namespace tamso::plugin_manager
