#pragma once
// Keeping credentials out of diagnostic renderings of configuration values.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tamso::config {

/// A one-line rendering of a configuration value for diagnostics with its secrets hidden: the value
/// of every secret key (is_secret_name) and what redact_secrets finds in texts.
std::string render_redacted(const nlohmann::json& value);

}  // namespace tamso::config
