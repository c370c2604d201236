#pragma once
// The parsed command line of tamso-verify.

#include <optional>
#include <string>
#include <vector>

#include "config/log_level.h"
#include "verifier/plugin_config_value.h"
#include "web/url.h"

namespace tamso::verifier_cli {

/// What the command line asked for. Lists keep the order of the command line; absent lists are
/// empty, absent flags false. Paths are kept as the bytes given.
struct Cli {
  std::optional<config::LogLevel> log_level;
  std::vector<std::string> log_filter;
  std::optional<std::string> tamso_home_dir;
  std::optional<std::string> output_dir;
  web::Url server_url;
  std::vector<std::string> test_files;
  std::vector<std::string> plugins;
  std::vector<verifier::PluginConfigValue> plugin_value;
  std::vector<std::string> operation;
  std::vector<std::string> tags;
  bool failed = false;
  bool generate_result = false;
  bool generate_fix_prompt = false;
};

}  // namespace tamso::verifier_cli
