/*
 * Finds who takes a file, fetched contents or a content type by putting the question to the
 * catalogue's entries one at a time. The two loader searches share one walk and differ in the pair
 * of questions they pass in. The content-type search has its own loop because it looks at another
 * kind of entry and also hands back the plug-in that answered. The log lines record each answer,
 * so a trace shows why an entry was chosen.
 */
#include "plugin_manager/catalogue_search.h"

#include "plugin_manager/plugin_checks.h"
#include "support/logger.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::plugin_manager {
namespace {

constexpr std::string_view kTarget = "plugin_manager::catalogue";

// The walk that the two loader searches share; `ask_core` and `ask_plugin` answer one entry.
template <typename AskCore, typename AskPlugin>
std::optional<CatalogueEntry> walk_file_kinds(const Catalogue& catalogue, std::string_view subject,
                                              AskCore ask_core, AskPlugin ask_plugin) {
  // A plug-in whose key sorts earlier can claim a file before a core entry is asked; being core
  // gives no precedence here.
  for (const auto& [key, entry] : catalogue.entries()) {
    const bool file_kind = entry.capability.is_file_kind();
    log::trace(kTarget, "Entry {} file_loader() returned {}", key, file_kind);
    if (!file_kind) continue;
    bool answer;
    if (entry.is_core()) {
      log::trace(kTarget, "Entry {} is from the core", key);
      answer = ask_core();
    } else {
      log::trace(kTarget, "Entry {} is from a plugin", key);
      answer = ask_plugin(*entry.owner);
    }
    log::trace(kTarget, "Entry {} matches {} -> {}", key, subject, answer);
    // The optional holds a copy of the entry, so the result does not point into the catalogue.
    if (answer) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> path_extension(std::string_view path) {
  std::string_view name;
  // Empty and "." parts are passed over, so "data/case.json/" and "data/case.json/." both have
  // "case.json" as their final component and "json" as their extension.
  for (std::string_view part : text::split(path, '/')) {
    if (!part.empty() && part != ".") name = part;
  }
  if (name.empty() || name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".profile" gives none, while "a.tar.gz"
  // gives "gz". A name ending in a dot, such as "a.", gives an empty extension, which is still a
  // value and lets the search go on.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return utf8::lossy(name.substr(dot + 1));
}

std::optional<CatalogueEntry> find_file_loader_entry(const PluginServices& services, std::string_view path,
                                                     std::string_view file_name,
                                                     std::span<const std::uint8_t> header) {
  const auto extension = path_extension(path);
  if (!extension) return std::nullopt;
  log::write(log::Level::Debug, kTarget, {{"file_name", std::string(file_name)}},
             "Looking for a catalogue entry that can load the file");
  return walk_file_kinds(
      services.catalogue, file_name,
      [&] { return services.core_callbacks.can_load_file(file_name, *extension, header); },
      [&](const std::string& owner) {
        return plugin_can_load_file(services.plugins, owner, file_name, *extension, header);
      });
}

std::optional<CatalogueEntry> find_content_loader(const PluginServices& services, const web::MediaType& content_type,
                                                  std::span<const std::uint8_t> contents) {
  const std::string type_text = content_type.to_string();
  log::write(log::Level::Debug, kTarget, {{"content_type", type_text}},
             "Looking for a catalogue entry that can handle the content type");
  return walk_file_kinds(
      services.catalogue, type_text, [&] { return services.core_callbacks.can_load_contents(content_type, contents); },
      [&](const std::string& owner) {
        return plugin_can_load_contents(services.plugins, owner, content_type, contents);
      });
}

std::optional<ContentTypeHandler> find_content_type_entry(const PluginServices& services,
                                                          std::string_view content_type) {
  log::write(log::Level::Debug, kTarget, {{"content_type", std::string(content_type)}},
             "Looking for a catalogue entry that can handle the content type");
  for (const auto& [key, entry] : services.catalogue.entries()) {
    // Loader kinds are skipped here, unlike in the walk above, which asks the file kinds.
    if (entry.capability != models::CapabilityKind::data_format()) continue;
    if (entry.is_core()) {
      log::debug(kTarget, "Entry {} is from the core", key);
      const bool answer = services.core_callbacks.handles_content_type(content_type);
      log::debug(kTarget, "Entry {} matches {} -> {}", key, content_type, answer);
      if (answer) return ContentTypeHandler{entry, nullptr};
      continue;
    }
    log::debug(kTarget, "Entry {} is from a plugin", key);
    auto plugin = plugin_handles_content_type(services.plugins, *entry.owner, content_type);
    log::debug(kTarget, "Entry {} matches {} -> {}", key, content_type, plugin != nullptr);
    // The plug-in that said yes goes along with the entry, so the caller need not look it up again
    // by owner.
    if (plugin) return ContentTypeHandler{entry, std::move(plugin)};
  }
  return std::nullopt;
}

}  // namespace tamso::plugin_manager
