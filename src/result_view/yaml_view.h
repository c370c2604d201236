#pragma once
// The YAML form of a results file: one block-style document in the record's declared order.

#include <string>

#include "result_view/text_sink.h"
#include "support/error.h"
#include "verifier/output.h"

namespace tamso::result_view {

/// The whole record as YAML ending with a line feed: timestamp, suite (seven counters), operations
/// (test case key to a sequence of values), testcases, version. Values: null, sorted mappings,
/// sequences, strings quoted where needed and in literal blocks across lines, decimal integers,
/// round-trip doubles (.nan, .inf, -.inf), booleans, errors as {error: message}. A byte string
/// fails with "serialization and deserialization of bytes in YAML is not implemented".
Result<std::string> render_yaml(const verifier::Output& output);

/// The same text handed to `sink` in pieces of a few KiB while it is written, so that it is never
/// held whole. Fails as render_yaml does, before anything reaches the sink.
Result<void> write_yaml(const verifier::Output& output, const TextSink& sink);

}  // namespace tamso::result_view
