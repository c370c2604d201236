#include "config/detail/format_readers.h"

namespace tamso::config::detail {

Result<nlohmann::json> parse_yaml(std::string_view) { return fail("YAML settings files are not supported yet"); }

}  // namespace tamso::config::detail
