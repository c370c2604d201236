#pragma once
// The JSON form of a results file: pretty, two-space indent, every object's members sorted.

#include <string>

#include "support/error.h"
#include "verifier/output.h"

namespace tamso::result_view {

/// The whole record as pretty JSON without a final line feed. Values take their JSON form (maps
/// sorted, bytes as number arrays, errors as {"error": message}, non-finite doubles null);
/// invalid UTF-8 in texts is replaced by U+FFFD.
Result<std::string> render_json(const verifier::Output& output);

}  // namespace tamso::result_view
