/*
 * Supplies a lookup backed by std::getenv that keeps an unset variable apart from one set to an
 * empty string.
 */
#include "script_engine/script_environment.h"

#include <cstdlib>

namespace tamso::script_engine {

ScriptEnvironment ScriptEnvironment::process() {
  return {[](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }};
}

}  // namespace tamso::script_engine
