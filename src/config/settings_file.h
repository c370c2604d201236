#pragma once
// Settings files: "tamso.config" plus a format extension, found and parsed into configuration values.

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/error.h"

namespace tamso::config {

enum class FileFormat { Toml, Json, Yaml, Ini, Ron, Json5 };

/// "TOML", "JSON", "YAML", "INI", "RON" or "JSON5", for messages.
std::string_view format_name(FileFormat format);

/// The format an extension names ("toml", "json", "yaml", "yml", "ini", "ron", "json5"), compared
/// byte for byte; none for any other.
std::optional<FileFormat> format_for_extension(std::string_view extension);

/// A settings file chosen for a name without extension.
struct SettingsFile {
  std::filesystem::path path;
  FileFormat format;
};

/// Finds the file for `name`: the name itself when it exists (then only its own extension can
/// select a format), else the first existing of name.toml, .json, .yaml, .yml, .ini, .ron, .json5.
/// None when nothing exists or the existing file has no supported extension.
std::optional<SettingsFile> find_settings_file(const std::filesystem::path& name);

/// Parses settings text into a configuration value, which is always a table (an empty YAML document
/// gives an empty table). Errors name the line (and column where the parser reports one).
Result<nlohmann::json> parse_settings_text(std::string_view text, FileFormat format);

/// Reads and parses a found file. None when the file cannot be read as text (not a regular file,
/// unreadable, not UTF-8): such a file contributes nothing. A parse failure is an error naming the
/// file and the format, with the parser's message as its cause.
Result<std::optional<nlohmann::json>> read_settings_file(const SettingsFile& file);

}  // namespace tamso::config
