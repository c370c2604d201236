#pragma once
// The JSON form of a results file: pretty, two-space indent, every object's members sorted.

#include <string>

#include "result_view/text_sink.h"
#include "support/error.h"
#include "verifier/output.h"

namespace tamso::result_view {

/// The whole record as pretty JSON without a final line feed. Values take their JSON form (maps
/// sorted, bytes as number arrays, errors as {"error": message}, non-finite doubles null);
/// invalid UTF-8 in texts is replaced by U+FFFD.
Result<std::string> render_json(const verifier::Output& output);

/// The same text handed to `sink` in pieces of a few KiB while it is written, so that it is never
/// held whole. Cannot fail.
void write_json(const verifier::Output& output, const TextSink& sink);

}  // namespace tamso::result_view
