// Resolution and loading of plug-in files: from a list of names, from a dependency, from a path, and
// every entry of a directory.

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "plugin_manager/plugin_event_listener.h"
#include "plugin_manager/plugin_manager.h"
#include "plugin_manager/plugin_wasi.h"
#include "plugin_manager/wit/metadata.h"
#include "plugin_manager/wit/string_value.h"
#include "support/logger.h"
#include "support/os_error.h"
#include "support/text.h"
#include "support/try.h"
#include "support/unique_fd.h"
#include "support/utf8.h"
#include "wasm/text/component_file.h"

namespace tamso::plugin_manager {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "plugin_manager";

// Reads to end of file in chunks of up to 65536 bytes, so an empty file gives an empty vector and
// no error. A directory can be opened read-only, but the first read then fails, so a directory
// that got past entry_exists is reported here.
Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(os_error(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // A read interrupted by a signal has transferred nothing, so trying again neither loses nor
    // repeats bytes.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_error(errno));
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

// A HOME that is unset or empty falls through to the user database entry of the real user id. None
// means neither source gave a directory.
std::optional<std::string> home_directory() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return std::string(entry->pw_dir);
  return std::nullopt;
}

// Only a leading "~/" is replaced: with the home /home/u, "~/p/a.plugin" becomes
// "/home/u/p/a.plugin". A lone "~" and the "~user/" form come back unchanged, as does every path
// when no home is known.
std::string expand_home(std::string_view path) {
  if (!path.starts_with("~/")) return std::string(path);
  auto home = home_directory();
  if (!home) return std::string(path);
  return (fs::path(*home) / fs::path(path.substr(2))).string();
}

// Used for naming a plug-in in messages, not for opening it: "/p/a.plugin" gives "a.plugin".
std::string final_component(const std::string& path) { return utf8::lossy(fs::path(path).filename().string()); }

// True for directories and other non-regular entries too. The error_code overload does not throw,
// so a path that cannot be examined counts as absent.
bool entry_exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::path(path), error);
}

// Follows symbolic links, so a link to a regular file counts, while a directory or an unreadable
// path does not.
bool is_regular_file(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(fs::path(path), error);
}

// A name is joined with the plug-in directory only when it cannot lead out of it.
Result<void> check_plain_name(std::string_view name, const std::string& directory) {
  // A slash could lead into another directory, and an absolute name would replace the directory
  // when joined. A NUL would cut the path short once it reaches open() as a C string.
  bool plain = !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
               name.find('\0') == std::string_view::npos;
  if (!plain)
    return fail("Plugin name '{}' is not a plain file name, so it is not looked up in the plugin directory '{}'", name,
                directory);
  return {};
}

// The path operator drops the directory when the name is absolute: "/p" with "a" gives "/p/a", but
// "/p" with "/x" gives "/x". Names supplied by callers therefore go through check_plain_name
// first.
std::string join(const std::string& directory, std::string_view name) { return (fs::path(directory) / name).string(); }

// A plug-in that is nowhere to be found: every place looked in, and how to change them.
Error plugin_not_found(const config::Settings& settings, std::string_view name) {
  const std::string directory = plugin_directory(settings);
  const std::string chosen_by =
      settings.plugin_dir ? std::string("the plugin_dir setting")
                          : fmt::format("the \"plugins\" folder of the home directory '{}'", settings.home_dir);
  // When the working directory cannot be read, the message shows an empty path in its place;
  // nothing is thrown.
  std::error_code error;
  const std::string cwd = fs::current_path(error).string();
  return Error(fmt::format(
      "Plugin '{}' was not found: looked for '{}.plugin' in '{}' ({}) and for the file '{}' in the working "
      "directory '{}'. Put the plug-in there, or set plugin_dir (or --tamso-home-dir) to the folder that holds it",
      name, name, directory, chosen_by, name, cwd));
}

// The empty directory only feeds the error text, which is dropped here.
bool plain_name(std::string_view name) { return static_cast<bool>(check_plain_name(name, "")); }

// True when the directory holds nothing under the name that a lookup there would load.
bool missing_in(const std::string& directory, std::string_view name, bool bare_name_too) {
  // A name that is not plain answers false, meaning "not known to be missing". The caller then
  // goes on to check_plain_name, whose error explains the bad name better than a not-found message
  // would.
  if (!plain_name(name)) return false;
  if (bare_name_too && entry_exists(join(directory, name))) return false;
  return !entry_exists(join(directory, fmt::format("{}.plugin", name)));
}

// Milliseconds with three decimals: 1500 microseconds read "1.500ms".
std::string elapsed_text(std::chrono::steady_clock::time_point start) {
  std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  return fmt::format("{:.3f}ms", elapsed.count());
}

}  // namespace

std::string plugin_directory(const config::Settings& settings) {
  // The setting wins outright; the home folder is not a second place to look when plugin_dir is
  // set.
  if (settings.plugin_dir) return *settings.plugin_dir;
  return join(settings.home_dir, "plugins");
}

// Reads the file, turns it into a component binary, compiles it and hands it to
// instantiate_plugin. The lambda gathers the failures of the first three steps so that they get
// the path as context in one place; errors from instantiate_plugin pass through without it.
Result<std::shared_ptr<PluginInstance>> PluginManager::load_plugin_file(std::string_view path_text, HomePrefix home) {
  auto start = std::chrono::steady_clock::now();
  std::string path = home == HomePrefix::Expand ? expand_home(path_text) : std::string(path_text);
  log::write(log::Level::Info, kTarget, {{"path", path}}, "Loading plugin");
  auto compiled = [&]() -> Result<wasm::component::CompiledComponent> {
    auto binary = TRY(wasm::text::component_binary(TRY(read_file(path))));
    return wasm::component::compile_component(*TRY(engine()), std::move(binary));
  }();
  if (!compiled)
    return std::unexpected(std::move(compiled).error().context(fmt::format("Failed to load plugin file '{}'", path)));
  return instantiate_plugin(start, path, *compiled, final_component(path));
}

Result<std::shared_ptr<PluginInstance>> PluginManager::instantiate_plugin(
    std::chrono::steady_clock::time_point start, std::string path, const wasm::component::CompiledComponent& component,
    std::string file_name) {
  // Shared between the store and this function, which still needs it after the store has moved
  // into the plug-in: the subscriptions are read from it at the end.
  auto data = std::make_shared<PluginStoreData>();
  data->wasi = TRY(make_plugin_wasi(settings_));
  data->settings = settings_;
  // Stands in until get_manifest puts the manifest name here.
  data->name = file_name;
  data->id = new_instance_id();
  data->host_version = host_version_;
  // Created on the first load and shared by later ones. A failure to create it does not fail the
  // load: the plug-in gets the empty pointer and the next load tries again.
  if (!connections_) {
    if (auto cache = web::ConnectionCache::create()) connections_ = std::move(*cache);
  }
  data->connections = connections_;
  auto store = std::make_unique<wasm::component::Store>(TRY(engine()), std::any(data));
  auto instance = TRY_CONTEXT(linker_.instantiate(*store, component), "Failed to instantiate plugin {}", file_name);
  auto plugin = TRY(get_manifest(std::move(instance), std::move(store), data, std::move(path)));

  // The key comes from the manifest, so a duplicate is noticed only after the new component has
  // been instantiated. The running instance is returned instead, with no second event and no
  // second set of listeners.
  std::string key = plugin->key();
  if (auto it = running_.find(key); it != running_.end()) {
    log::debug(kTarget, "Plugin {} already loaded, returning existing instance", key);
    return it->second;
  }
  // Entered before the event is fired, so the plug-in is already in the running table when
  // "plugin:loaded" goes out. Its own listeners are added only after that.
  running_.emplace(key, plugin);
  if (event_bus_) {
    if (auto event_data = wit::plugin_loaded_event_data(key, plugin->manifest()))
      event_bus_->fire("plugin:loaded", *event_data);
    else
      log::warn(kTarget, "The manifest of plugin {} cannot be sent with \"plugin:loaded\": {:#}", key,
                event_data.error());
    for (const auto& pattern : data->subscriptions)
      event_bus_->add_listener(pattern, std::make_unique<PluginEventListener>(plugin));
  }
  log::write(log::Level::Debug, kTarget, {{"time", elapsed_text(start)}}, "Loaded plugin {}", key);
  return plugin;
}

void PluginManager::unload_plugin(const std::shared_ptr<PluginInstance>& plugin) {
  const std::string key = plugin_key(plugin->manifest());
  const auto found = running_.find(key);
  // Another instance may run under the key (a reload happened meanwhile): only this one goes.
  if (found == running_.end() || found->second != plugin) return;
  // The caller's reference may be the map's own element, which the move empties and the erase
  // destroys. From here on only this local pointer is used.
  std::shared_ptr<PluginInstance> removed = std::move(found->second);
  running_.erase(found);
  catalogue_.remove_plugin_entries(removed->manifest());
  if (event_bus_) {
    // Listeners go by instance id, not by key, and before "plugin:unloaded" is fired, so the event
    // finds none of them registered.
    event_bus_->remove_listeners(removed->id());
    if (auto event_data = wit::plugin_loaded_event_data(key, removed->manifest()))
      event_bus_->fire("plugin:unloaded", *event_data);
    else
      log::warn(kTarget, "The manifest of plugin {} cannot be sent with \"plugin:unloaded\": {:#}", key,
                event_data.error());
  }
  log::debug(kTarget, "Unloaded plugin '{}' ({})", key, removed->id());
}

Result<std::shared_ptr<PluginInstance>> PluginManager::reload_plugin(const models::PluginDependency& dependency) {
  std::shared_ptr<PluginInstance> running = lookup_plugin(dependency);
  if (!running) return get_or_load_plugin(dependency);
  log::debug(kTarget, "Reloading plugin '{}'", running->key());
  // Must come before the load: while the old instance is in the running table, loading the same
  // name and version would just return it. If the load then fails, the plug-in stays unloaded.
  unload_plugin(running);
  // This function's own reference would otherwise keep the old instance alive through the
  // collection below.
  running.reset();
  // The old instance's engine objects go now, so that reloading again and again keeps memory flat.
  engine_->collect_garbage();
  std::shared_ptr<PluginInstance> fresh = TRY(load_plugin(dependency));
  // Unloading removed the catalogue entries and load_plugin does not put them back.
  TRY(catalogue_.register_plugin(fresh->manifest()));
  return fresh;
}

// The bare name is tried before the one with the suffix: for "a", the entry "a" wins over
// "a.plugin". If "a" exists but fails to load, that error is returned and "a.plugin" is not tried.
Result<std::shared_ptr<PluginInstance>> PluginManager::resolve_plugin_path(std::string_view name,
                                                                           const std::string& directory) {
  TRY(check_plain_name(name, directory));
  if (std::string path = join(directory, name); entry_exists(path)) return load_plugin_file(path);
  if (std::string path = join(directory, fmt::format("{}.plugin", name)); entry_exists(path))
    return load_plugin_file(path);
  return fail("Don't know how to resolve '{}' as a plugin", name);
}

// The dependency name is first taken as a file path, relative to the working directory, and only
// then looked up in the plug-in directory.
Result<std::shared_ptr<PluginInstance>> PluginManager::load_plugin(const models::PluginDependency& dependency) {
  if (!is_regular_file(dependency.name)) return resolve_plugin_file(*this, dependency);
  auto loaded = load_plugin_file(dependency.name);
  if (loaded) return loaded;
  // If the directory lookup fails as well, this error is the one reported, since it concerns a
  // file that does exist.
  Error kept = std::move(loaded).error().context(fmt::format("Failed to load plugin {}", dependency.to_string()));
  if (auto resolved = resolve_plugin_file(*this, dependency)) return resolved;
  return std::unexpected(std::move(kept));
}

Result<std::shared_ptr<PluginInstance>> resolve_plugin_file(PluginManager& manager,
                                                            const models::PluginDependency& dependency) {
  const auto& settings = manager.settings();
  // The bare name is left out because this function loads only "{name}.plugin".
  if (missing_in(plugin_directory(settings), dependency.name, false)) {
    return std::unexpected(plugin_not_found(settings, dependency.name));
  }
  if (settings.plugin_dir) {
    log::write(log::Level::Trace, kTarget, {{"plugin_dir", *settings.plugin_dir}}, "Resolving plugin {}",
               dependency.to_string());
    auto loaded = [&]() -> Result<std::shared_ptr<PluginInstance>> {
      // Still needed after missing_in, which lets names that are not plain through.
      TRY(check_plain_name(dependency.name, *settings.plugin_dir));
      return manager.load_plugin_file(join(*settings.plugin_dir, fmt::format("{}.plugin", dependency.name)));
    }();
    if (loaded) return loaded;
    return std::unexpected(
        std::move(loaded).error().context(fmt::format("Failed to load plugin {}", dependency.to_string())));
  }
  std::string directory = join(settings.home_dir, "plugins");
  auto loaded = [&]() -> Result<std::shared_ptr<PluginInstance>> {
    TRY(check_plain_name(dependency.name, directory));
    return manager.load_plugin_file(join(directory, fmt::format("{}.plugin", dependency.name)));
  }();
  if (loaded) return loaded;
  // The returned message is a general one, so the actual cause appears only in this log line. With
  // plugin_dir set, the cause is returned to the caller instead.
  log::debug(kTarget, "Failed to load plugin {}: {:#}", dependency.to_string(), loaded.error());
  return fail(
      "Unable to resolve the plugin as the plugin directory is not set or the file for plugin '{}' was not found "
      "(was looking for '{}.plugin').",
      dependency.name, dependency.name);
}

// Stops at the first failure and returns only the error, though plug-ins loaded before it stay
// running and in the catalogue. Names that lead to the same key yield the same instance more than
// once in the result.
Result<std::vector<std::shared_ptr<PluginInstance>>> load_plugin_by_name(PluginManager& manager,
                                                                         const std::vector<std::string>& names) {
  std::vector<std::shared_ptr<PluginInstance>> loaded;
  const auto& settings = manager.settings();
  for (const auto& name : names) {
    std::shared_ptr<PluginInstance> plugin;
    // Anything that exists under the name as a path wins over the plug-in directory.
    if (entry_exists(name)) {
      log::debug(kTarget, "Loading plugin from file '{}'", name);
      plugin = TRY(manager.load_plugin_file(name));
    } else if (missing_in(plugin_directory(settings), name, true)) {
      return std::unexpected(plugin_not_found(settings, name));
    } else if (settings.plugin_dir) {
      plugin = TRY(manager.resolve_plugin_path(name, *settings.plugin_dir));
    } else {
      auto resolved = manager.resolve_plugin_path(name, join(settings.home_dir, "plugins"));
      if (!resolved)
        return fail(
            "Don't know how to resolve plugin '{}', the plugin directory is not set or the plugin file was not found "
            "(was looking for '{}.plugin').",
            name, name);
      plugin = std::move(*resolved);
    }
    TRY(manager.add_to_catalogue(plugin->manifest()));
    loaded.push_back(std::move(plugin));
  }
  return loaded;
}

// Loads each entry for real, so those that succeed stay in the running table and their
// "plugin:loaded" events are fired. A directory that cannot be opened gives one entry holding the
// error; an empty one gives an empty list.
std::vector<InstalledPluginEntry> PluginManager::list_installed_plugins(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return {InstalledPluginEntry{directory, std::unexpected(os_error(errno))}};
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    // The view points into the entry, which the next readdir may overwrite, so the name is copied
    // into the vector.
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);

  std::vector<InstalledPluginEntry> entries;
  for (const auto& name : names) {
    std::string path = join(directory, name);
    // The path is built from a real directory entry, so it is used as it stands, without home
    // expansion.
    auto loaded = load_plugin_file(path, HomePrefix::Keep);
    if (!loaded) {
      // One bad file becomes an entry with its error and the listing goes on.
      entries.push_back({path, std::unexpected(std::move(loaded).error())});
      continue;
    }
    const auto& manifest = (*loaded)->manifest();
    entries.push_back({path, InstalledPluginEntry::Loaded{wit::decode_string_value(manifest.name),
                                                          wit::decode_string_value(manifest.version),
                                                          wit::decode_string_value(manifest.description)}});
  }
  return entries;
}

}  // namespace tamso::plugin_manager
