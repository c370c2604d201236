/*
 * Finds a settings file on disk and turns its text into one JSON object, whatever format it was
 * written in. find_settings_file settles the path and the format together, and read_settings_file
 * then loads the text and hands it to parse_settings_text, which picks the parser. One extension
 * table drives both the recognition of an existing name and the search for candidates. A file that
 * cannot be read as text yields an empty optional, while text that fails to parse yields an error.
 */
#include "config/settings_file.h"

#include <array>
#include <fstream>
#include <sstream>
#include <system_error>

#include "config/detail/format_readers.h"
#include "json5/json5.h"
#include "ron/ron.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::config {

namespace {

struct FormatInfo {
  std::string_view extension;
  FileFormat format;
};

// The lookup order of the candidates.
constexpr std::array<FormatInfo, 7> kExtensions = {{
    {"toml", FileFormat::Toml},
    {"json", FileFormat::Json},
    {"yaml", FileFormat::Yaml},
    {"yml", FileFormat::Yaml},
    {"ini", FileFormat::Ini},
    {"ron", FileFormat::Ron},
    {"json5", FileFormat::Json5},
}};

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  // The overload taking an error code does not throw for a failed lookup; it returns false, so
  // such a path counts as absent.
  return std::filesystem::exists(path, error);
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  // An empty file sets the fail bit on `content`, not the bad bit on `in`, so it passes here as
  // empty text.
  if (in.bad()) return std::nullopt;
  std::string text = std::move(content).str();
  if (!utf8::is_valid(text)) return std::nullopt;
  return text;
}

}  // namespace

std::string_view format_name(FileFormat format) {
  switch (format) {
    case FileFormat::Toml: return "TOML";
    case FileFormat::Json: return "JSON";
    case FileFormat::Yaml: return "YAML";
    case FileFormat::Ini: return "INI";
    case FileFormat::Ron: return "RON";
    case FileFormat::Json5: return "JSON5";
  }
  return "unknown";
}

std::optional<FileFormat> format_for_extension(std::string_view extension) {
  for (const auto& info : kExtensions) {
    if (info.extension == extension) return info.format;
  }
  return std::nullopt;
}

std::optional<SettingsFile> find_settings_file(const std::filesystem::path& name) {
  if (path_exists(name)) {
    std::string extension = name.extension().string();
    // extension() keeps its leading dot (".toml"), but the table holds bare names.
    if (!extension.empty()) extension.erase(0, 1);
    const auto format = format_for_extension(extension);
    if (!format) return std::nullopt;
    return SettingsFile{name, *format};
  }
  for (const auto& info : kExtensions) {
    std::filesystem::path candidate = name;
    // Appending keeps the dots already in the name: "tamso.config" becomes "tamso.config.toml",
    // where replace_extension would give "tamso.toml".
    candidate += ".";
    candidate += info.extension;
    if (path_exists(candidate)) return SettingsFile{candidate, info.format};
  }
  return std::nullopt;
}

Result<nlohmann::json> parse_settings_text(std::string_view text, FileFormat format) {
  // The lambda gathers the results of the different parsers so that the checks after it apply to
  // each format alike.
  Result<nlohmann::json> value = [&]() -> Result<nlohmann::json> {
    switch (format) {
      case FileFormat::Toml: return detail::parse_toml(text);
      case FileFormat::Json: return detail::parse_json(text);
      case FileFormat::Yaml: return detail::parse_yaml(text);
      case FileFormat::Ini: return detail::parse_ini(text);
      case FileFormat::Ron: return ron::parse(text);
      case FileFormat::Json5: return json5::parse(text);
    }
    return fail("Unknown settings format");
  }();
  if (!value) return value;
  if (value->is_null()) return nlohmann::json::object();
  if (!value->is_object()) return fail("The document must hold a table at the top level");
  return value;
}

Result<std::optional<nlohmann::json>> read_settings_file(const SettingsFile& file) {
  const auto text = read_text_file(file.path);
  if (!text) return std::optional<nlohmann::json>();
  auto value = parse_settings_text(*text, file.format);
  if (!value) {
    return fail_with(std::move(value).error(), "Failed to parse settings file \"{}\" as {}",
                     utf8::lossy(file.path.string()), format_name(file.format));
  }
  return std::optional<nlohmann::json>(std::move(*value));
}

}  // namespace tamso::config
