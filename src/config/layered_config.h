#pragma once
// Layered configuration: defaults, then sources in order, then overrides, merged key by key into one
// configuration value (a JSON object).

#include <filesystem>
#include <map>
#include <string>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/environment.h"
#include "support/error.h"

namespace tamso::config {

/// Merges `top` into `base`: objects merge recursively, any other value replaces (lists whole).
void merge_into(nlohmann::json& base, const nlohmann::json& top);

/// Reads an environment value as a typed value: "true"/"false" in any case a boolean, else a signed
/// 64-bit integer, else a floating-point number, else text (an empty value stays empty text).
nlohmann::json parse_environment_value(std::string_view value);

/// A source read from environment variables (or from a table standing in for them).
struct EnvironmentSource {
  /// Names must begin with prefix + prefix_separator (letter case ignored); empty means no prefix.
  std::string prefix;
  std::string prefix_separator;
  /// Splits the rest of a lower-cased name into key levels.
  std::string key_separator;
  /// Values become booleans and numbers where they read as such; values of secret keys stay text.
  bool parse_values = false;
  /// When set, these variables instead of the environment's.
  std::optional<std::vector<std::pair<std::string, std::string>>> table;
};

class LayeredConfig {
 public:
  void set_default(const std::string& key, nlohmann::json value) { defaults_[key] = std::move(value); }
  void set_override(const std::string& key, nlohmann::json value) { overrides_[key] = std::move(value); }
  /// A settings file named without extension (see find_settings_file); relative to the working
  /// directory when relative.
  void add_file(std::filesystem::path name) { sources_.emplace_back(std::move(name)); }
  void add_environment(EnvironmentSource source) { sources_.emplace_back(std::move(source)); }

  /// A rendering of the layers for diagnostics; secrets hidden.
  std::string describe() const;

  /// Reads every source in order and merges all layers. Fails on the first file that does not parse.
  /// With `origins`, each top-level key that a source set is mapped to a description of the last
  /// source that set it ("the settings file '...'", "the environment variable NAME").
  Result<nlohmann::json> build(const Environment& env, std::map<std::string, std::string>* origins = nullptr) const;

 private:
  using Source = std::variant<std::filesystem::path, EnvironmentSource>;
  nlohmann::json defaults_ = nlohmann::json::object();
  nlohmann::json overrides_ = nlohmann::json::object();
  std::vector<Source> sources_;
};

}  // namespace tamso::config
