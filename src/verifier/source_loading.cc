/*
 * Loads the sources a test case document names, either through the script engine or through a
 * plug-in. load_test_case_sources resolves each name and sends local paths and URIs down separate
 * routes; each route finds a catalogue entry, using the leading bytes with the file name or the
 * media type, and calls the matching load function with an open descriptor. That function fires an
 * event and returns a LoadedSource, which loaded_file_record can reduce to the record the result
 * bundle describes. Sources are handled one after another in document order.
 */
#include "verifier/source_loading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "models/capability.h"
#include "models/source_file.h"
#include "plugin_manager/catalogue_search.h"
#include "support/logger.h"
#include "support/secrets.h"
#include "support/text.h"
#include "support/unique_fd.h"
#include "support/try.h"
#include "support/utf8.h"

namespace tamso::verifier {

using models::DataValue;
using plugin_manager::CatalogueEntry;

namespace {

constexpr std::string_view kVerifyTarget = "verifier::verify";
constexpr std::string_view kLoadersTarget = "verifier::file_loaders";

Error io_error(std::string_view what, const std::filesystem::path& path, int error_number) {
  return Error(fmt::format("Failed to {} '{}': {}", what, utf8::lossy(path.native()), std::strerror(error_number)));
}

/// The text of a resolved binding when it is a String; the text as written otherwise.
Result<std::string> resolve_text(const std::string& text, models::DataResolver& resolver) {
  DataValue value = TRY(models::resolve_expressions_in_str(text, std::nullopt, resolver));
  if (const std::string* resolved = value.if_string()) return *resolved;
  return text;
}

/// The final component of `path` as a path component, like a file name: none for a root, for ".."
/// and for a path made only of "." parts.
std::optional<std::filesystem::path> final_component(const std::filesystem::path& path) {
  // relative_path() drops the root, so "/" has no parts and gives nothing. Only the last part is
  // tested for "..": "a/../b" gives "b", "a/.." nothing.
  std::optional<std::filesystem::path> last;
  for (const auto& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

std::string owner_display(const CatalogueEntry& entry) {
  return entry.owner ? models::CapabilityProvider::plugin(*entry.owner).to_string()
                     : models::CapabilityProvider::core().to_string();
}

/// The first bytes of the file, as one read of at most 32 bytes gives them, the file moved back to
/// its start afterwards.
Result<std::vector<std::uint8_t>> read_file_header(int fd, const std::filesystem::path& path) {
  std::array<std::uint8_t, kFileHeaderSize> buffer{};
  ssize_t count;
  // A signal can interrupt read before data arrives; that is no file error, so the read is
  // repeated.
  do {
    count = ::read(fd, buffer.data(), buffer.size());
  } while (count < 0 && errno == EINTR);
  if (count < 0) return std::unexpected(io_error("read", path, errno));
  // read moved the file offset. The same descriptor may go to a plug-in later, which would
  // otherwise miss the leading bytes.
  if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(io_error("seek in", path, errno));
  return std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + count);
}

Result<LoadedSource> load_local_source(const LoadedTestCase& test_case, const models::SourceFile& source,
                                       const std::string& name, PluginHost& host, script_engine::ScriptEngine& engine,
                                       models::DataResolver& resolver) {
  std::filesystem::path path = *source.path;
  // Expressions are resolved only in valid UTF-8 text; a path with other bytes is taken literally.
  if (utf8::is_valid(path.native())) path = TRY(resolve_text(path.native(), resolver));
  const std::filesystem::path full_path = resolve_source_path(test_case, path);
  const std::optional<std::filesystem::path> component = final_component(full_path);
  struct stat metadata {};
  if (!component || ::stat(full_path.c_str(), &metadata) != 0) {
    return fail("'{}' does not exist or is not a file", utf8::lossy(full_path.native()));
  }
  const std::string file_name = utf8::lossy(component->native());

  // One descriptor serves both the header and a plug-in's load, so the loader is chosen from the
  // same open file that it is then given. O_CLOEXEC keeps programs started through exec from
  // inheriting it.
  UniqueFd file(::open(full_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(io_error("open", full_path, errno));
  const std::vector<std::uint8_t> header = TRY(read_file_header(file.get(), full_path));

  const std::optional<CatalogueEntry> entry =
      plugin_manager::find_file_loader_entry(host.services(), full_path.native(), file_name, header);
  if (!entry) return fail("Nothing provides the capability to load '{}'", utf8::lossy(full_path.native()));
  log::debug(kVerifyTarget, "'{}' will be loaded by {}", file_name, owner_display(*entry));
  return load_file_with_capability(full_path, file_name, name, file.get(), *entry, host, engine);
}

Result<LoadedSource> load_remote_source(const models::SourceFile& source, const std::string& name, PluginHost& host,
                                        const config::Settings& settings, models::DataResolver& resolver,
                                        std::string_view version,
                                        const std::shared_ptr<web::ConnectionCache>& connections) {
  // The URI may hold user information, so the messages and logs built here pass it through
  // redact_secrets. The returned LoadedSource keeps the URI as resolved, since
  // load_contents_with_capability stores it unchanged.
  const std::string uri = TRY(resolve_text(*source.uri, resolver));
  // The body's temporary file goes with `fetched`, on success and on every failure below.
  const FetchedSource fetched = TRY(fetch_remote_source(uri, source, host, settings, resolver, version, connections));
  const std::optional<CatalogueEntry> entry =
      plugin_manager::find_content_loader(host.services(), fetched.media_type, fetched.header);
  if (!entry) {
    return fail("Nothing provides the capability to load '{}' (from {})", fetched.media_type.to_string(),
                redact_secrets(uri));
  }
  log::debug(kVerifyTarget, "'{}' will be loaded by {}", redact_secrets(uri), owner_display(*entry));
  // The descriptor is borrowed from fetched, which must therefore live until this call returns.
  return load_contents_with_capability(uri, fetched, name, fetched.body.fd(), *entry, host);
}

DataValue text_value(std::string_view text) { return DataValue::from_str_slice(text); }

DataValue details_value(const plugin_manager::LoadedFile& loaded) {
  if (const auto* file = std::get_if<plugin_manager::OperationFileDetails>(&loaded.details)) {
    models::DataList operations;
    for (const auto& operation : file->operations) {
      operations.push_back(DataValue::map({{"id", text_value(operation.id)},
                                           {"description", text_value(operation.description)},
                                           {"metadata", operation.metadata}}));
    }
    return DataValue::map({{"type", text_value("operation-file")},
                           {"file", text_value(file->file)},
                           {"operations", DataValue::list(std::move(operations))}});
  }
  if (const auto* file = std::get_if<plugin_manager::DataSetFileDetails>(&loaded.details)) {
    models::DataList names;
    for (const auto& dataset : file->datasets) names.push_back(text_value(dataset));
    return DataValue::map({{"type", text_value("dataset-file")},
                           {"file", text_value(file->file)},
                           {"datasets", DataValue::list(std::move(names))}});
  }
  // std::get throws for any alternative not handled above, so a new kind of details needs its own
  // branch before this line.
  const auto& script = std::get<plugin_manager::LuaScriptDetails>(loaded.details);
  return DataValue::map({{"type", text_value("lua-script")}, {"namespace", text_value(script.namespace_)}});
}

}  // namespace

// An error returns at once and drops the sources collected so far; scripts already loaded into the
// engine and events already fired are not undone here. A test case without a document has no
// sources and gives an empty list.
Result<std::vector<LoadedSource>> load_test_case_sources(const LoadedTestCase& test_case, PluginHost& host,
                                                         script_engine::ScriptEngine& engine,
                                                         const config::Settings& settings,
                                                         models::DataResolver& resolver, std::string_view version) {
  std::vector<LoadedSource> collected;
  if (!test_case.document) return collected;
  // The remote sources of a test case share their connections; made for the first one.
  std::shared_ptr<web::ConnectionCache> connections;
  const std::vector<models::SourceFile> sources = test_case.document->sources();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const models::SourceFile& source = sources[i];
    // The name is resolved before the kind of source is known, so a bad expression in it fails the
    // whole call even for a source that would be ignored.
    const std::string name = TRY(resolve_text(source.name, resolver));
    // A source with both a path and a URI is loaded from the path.
    if (source.path) {
      collected.push_back(TRY(load_local_source(test_case, source, name, host, engine, resolver)));
    } else if (source.uri) {
      // A cache that cannot be created is no error: connections stays null, null is passed on, and
      // the next remote source tries again.
      if (!connections) {
        if (auto cache = web::ConnectionCache::create()) connections = std::move(*cache);
      }
      collected.push_back(TRY(load_remote_source(source, name, host, settings, resolver, version, connections)));
    } else {
      log::warn(kVerifyTarget, "Ignoring source file {}:{} as there is no Path or URI set", i, name);
    }
  }
  return collected;
}

// A core entry means the script engine, which gets the path and not fd; any other entry means the
// plug-in that owns it, which is given both. An entry that is not core must have an owner, since
// the owner is dereferenced.
Result<LoadedSource> load_file_with_capability(const std::filesystem::path& path, std::string_view file_name,
                                               std::string_view source_name, int fd, const CatalogueEntry& entry,
                                               PluginHost& host, script_engine::ScriptEngine& engine) {
  if (entry.is_core()) {
    // can_load_core_file also accepts YAML test case files, but a core entry loads nothing except
    // ".lua" files here.
    if (path.extension() != ".lua") {
      return fail("Nothing has the capability to load '{}'", utf8::lossy(path.native()));
    }
    TRY(engine.load_lua_script(source_name, path));
    const auto component = final_component(path);
    host.fire_event("script:loaded", text_value(utf8::lossy(component ? component->native() : "")));
    plugin_manager::LoadedFile loaded{plugin_manager::LuaScriptDetails{std::string(source_name)},
                                      std::string(kLuaScriptFileType), std::nullopt};
    return LoadedSource{std::move(loaded), std::string(source_name), entry.key, std::string(kLuaScriptFileType),
                        path, std::nullopt};
  }
  log::debug(kLoadersTarget, "Calling Plugin {} to load file {}", *entry.owner, file_name);
  plugin_manager::LoadedFile loaded = TRY(plugin_manager::load_file_through_plugin(
      host.services().plugins, *entry.owner, entry.capability, source_name, path.native(), fd));
  host.fire_event("file:loaded", loaded_file_event_data(loaded));
  // Copied before loaded is moved: the braces evaluate from left to right, so reading
  // loaded.file_type inside them would see a moved-from string.
  std::string file_type = loaded.file_type;
  return LoadedSource{std::move(loaded), std::string(source_name), entry.key, std::move(file_type), path,
                      std::nullopt};
}

// Core entries are refused because the script engine is only ever given a local path here. The
// path stays empty and the URI is set, the reverse of a local load, which lets loaded_file_record
// fill just the matching field.
Result<LoadedSource> load_contents_with_capability(std::string_view uri, const FetchedSource& fetched,
                                                   std::string_view source_name, int fd, const CatalogueEntry& entry,
                                                   PluginHost& host) {
  if (entry.is_core()) {
    return fail("Nothing has the capability to load '{}' ({})", fetched.media_type.to_string(),
                redact_secrets(uri));
  }
  log::debug(kLoadersTarget, "Calling Plugin {} to load contents '{}'", *entry.owner, fetched.media_type.to_string());
  plugin_manager::LoadedFile loaded = TRY(plugin_manager::load_contents_through_plugin(
      host.services().plugins, *entry.owner, entry.capability, source_name, fetched.media_type, fd));
  host.fire_event("file:loaded", loaded_file_event_data(loaded));
  std::string file_type = loaded.file_type;
  return LoadedSource{std::move(loaded), std::string(source_name), entry.key, std::move(file_type), std::nullopt,
                      std::string(uri)};
}

// The header can end inside a multi-byte character, hence the lossy decoding. Leading white space
// is trimmed: the marker takes 20 bytes, so a 32-byte header finds it after at most 12 bytes of
// space. A YAML file that opens with a comment is not recognised. The extension is expected
// without its dot.
bool can_load_core_file(std::string_view, std::string_view extension, std::span<const std::uint8_t> header) {
  if (extension == "yaml" || extension == "yml") {
    const std::string decoded = utf8::lossy({reinterpret_cast<const char*>(header.data()), header.size()});
    return text::trim_unicode(decoded).starts_with("tamso-testcase-file:");
  }
  return extension == "lua";
}

// The path is tried as it stands first, relative to the working directory, and then beside the
// test case: with "suites/t.yaml", "a.lua" becomes "suites/a.lua" when the working directory has
// no "a.lua". An absolute path comes back unchanged either way, since operator/ lets it replace
// the left side. The fallback is not checked for existence; load_local_source does that.
std::filesystem::path resolve_source_path(const LoadedTestCase& test_case, const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::exists(path, error)) return path;
  return test_case.path.parent_path() / path;
}

DataValue loaded_file_event_data(const plugin_manager::LoadedFile& loaded) {
  models::DataMap data{{"file_type", text_value(loaded.file_type)}, {"details", details_value(loaded)}};
  if (loaded.plugin) data.emplace("plugin", text_value(*loaded.plugin));
  return DataValue::map(std::move(data));
}

LoadedFile loaded_file_record(const LoadedSource& source) {
  LoadedFile record;
  if (std::holds_alternative<plugin_manager::OperationFileDetails>(source.loaded.details)) {
    record.kind = LoadedFileKind::OperationFile;
  } else if (std::holds_alternative<plugin_manager::DataSetFileDetails>(source.loaded.details)) {
    record.kind = LoadedFileKind::DataSetFile;
  } else {
    record.kind = LoadedFileKind::LuaScript;
  }
  // The source's name becomes the namespace, the key under which collect_bundle_files stores the
  // description.
  record.namespace_ = source.name;
  record.description = source.file_type;
  record.local_path = source.path;
  // The record reaches written files: keep user information of the URI out of them.
  if (source.uri) record.url = redact_secrets(*source.uri);
  return record;
}

}  // namespace tamso::verifier
