// libFuzzer entry for the settings readers: any bytes through one reader (chosen when built, by
// SETTINGS_FORMAT: 0 TOML, 1 JSON, 2 YAML, 3 INI, 4 RON, 5 JSON5; 6 the environment mapping, where
// each line is NAME=VALUE), then every walk the programs make over the value. Built by fuzz/run-settings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/layered_config.h"
#include "config/redact.h"
#include "config/settings.h"
#include "config/settings_file.h"

namespace {

using namespace tamso::config;

// Answers each lookup with nothing or a fixed path, so the settings that come out depend only on
// the fuzz input and not on the machine running it.
class NoEnvironment final : public Environment {
 public:
  std::optional<std::string> variable(const std::string&) const override { return std::nullopt; }
  std::vector<std::pair<std::string, std::string>> variables() const override { return {}; }
  std::optional<std::filesystem::path> account_home() const override { return std::nullopt; }
  tamso::Result<std::filesystem::path> current_dir() const override { return std::filesystem::path("/nonexistent"); }
  std::optional<std::filesystem::path> executable_path() const override { return std::nullopt; }
};

tamso::Result<nlohmann::json> read(std::string_view text) {
#if SETTINGS_FORMAT == 6
  std::vector<std::pair<std::string, std::string>> table;
  std::size_t start = 0;
  // A last line without a newline ends at the text's size, and start then passes that size, which
  // ends the loop.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    // Splits at the first equals sign, so "A=b=c" gives the name "A" with the value "b=c"; a line
    // without one is skipped.
    if (equals != std::string_view::npos) table.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    start = end + 1;
  }
  LayeredConfig layers;
  layers.add_environment(EnvironmentSource{.prefix = "tamso", .prefix_separator = "_", .key_separator = "_",
                                           .parse_values = true, .table = std::move(table)});
  (void)layers.describe();
  return layers.build(NoEnvironment());
#else
  // The number is cast straight to the enum, so FileFormat's order must agree with the build's
  // SETTINGS_FORMAT numbers.
  return parse_settings_text(text, static_cast<FileFormat>(SETTINGS_FORMAT));
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto value = read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  (void)render_redacted(*value);
  nlohmann::json merged = nlohmann::json::object();
  merge_into(merged, *value);
  // The second merge meets the keys the first one left, so merging over existing values runs as
  // well as merging into an empty object.
  merge_into(merged, *value);
  // Set after both merges, so it replaces a home_dir that came from the input.
  merged["home_dir"] = "/h";
  (void)read_settings(merged);
  return 0;
}
