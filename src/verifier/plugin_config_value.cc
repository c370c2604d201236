/*
 * Cuts one command-line argument into name, key and value, checking from left to right so that the
 * first broken part decides the message.
 */
#include "verifier/plugin_config_value.h"

#include "models/data_literal.h"
#include "support/try.h"

namespace tamso::verifier {

Result<PluginConfigValue> parse_plugin_config_value(std::string_view argument) {
  const std::size_t colon = argument.find(':');
  if (colon == std::string_view::npos) return fail("Plugin configuration values must be in the form <NAME>:<KEY>=<VALUE>");
  if (colon == 0) return fail("Plugin NAME is empty, expected <NAME>:<KEY>=<VALUE>");
  const std::string_view rest = argument.substr(colon + 1);
  if (rest.empty()) return fail("Plugin configuration is empty, expected <NAME>:<KEY>=<VALUE>");
  // Only the text after the colon is searched, so "a=b:k=v:w" gives the name "a=b", the key "k"
  // and the literal "v:w".
  const std::size_t equals = rest.find('=');
  if (equals == std::string_view::npos) return fail("Plugin configuration is invalid, expected <NAME>:<KEY>=<VALUE>");
  if (equals == 0) return fail("Plugin configuration KEY is empty, expected <NAME>:<KEY>=<VALUE>");
  // An empty value is not rejected here; the literal parser judges it.
  models::DataValue value = TRY(models::data::parse_data_value(rest.substr(equals + 1)));
  return PluginConfigValue{std::string(argument.substr(0, colon)), std::string(rest.substr(0, equals)),
                           std::move(value)};
}

}  // namespace tamso::verifier
