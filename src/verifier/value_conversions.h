#pragma once
// The external forms the verifier writes for a data value: indented JSON (the fix prompt) and
// MessagePack (inside the results file). Both put Map entries in ascending byte order of their keys,
// sorting references to the entries: the value is neither copied nor changed.

#include <cstddef>
#include <ostream>
#include <string>

#include "models/data_value.h"
#include "msgpack/writer.h"
#include "support/error.h"

namespace tamso::verifier {

/// A deep copy: Maps and Lists copied recursively, texts copied, Bytes with the same content.
models::DataValue clone_data_value_tree(const models::DataValue& value);

/// The JSON form, nested levels indented by `indent` spaces: one entry or element per line, "{}"
/// and "[]" when empty; Doubles in their shortest round-trip form (NaN and the infinities as null);
/// Bytes as an array of numbers; an Error as {"error": message}.
std::string value_to_json(const models::DataValue& value, std::size_t indent = 2);
/// The same appended to `out`, without a string of its own (a value may carry megabytes).
void append_value_json(const models::DataValue& value, std::string& out, std::size_t indent = 2);

/// The same, written to `out`. Fails when the stream reports a write error.
Result<void> value_to_json(const models::DataValue& value, std::ostream& out, std::size_t indent = 2);

/// The MessagePack form through the results file's writer: shortest headers and integers, Doubles as
/// float 64, Bytes as bin, an Error as the map {"error": message}.
void value_to_msgpack(const models::DataValue& value, msgpack::Writer& writer);

/// The same bytes appended to `buffer`. Fails, leaving `buffer` as it was, when a length does not fit
/// what MessagePack can frame.
Result<void> value_to_msgpack(const models::DataValue& value, std::string& buffer);

}  // namespace tamso::verifier
