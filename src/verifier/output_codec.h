#pragma once
// The MessagePack form of a results file: the format number, then the Output record. The writer's
// bytes are fixed (shortest forms, map keys in byte order); the reader also accepts the record as a
// map of field names or positions, a record without version, and any integer form of a number.

#include <string>

#include "models/data_value.h"
#include "msgpack/reader.h"
#include "msgpack/writer.h"
#include "support/error.h"
#include "verifier/output.h"

namespace tamso::verifier {

/// Writes a data value: Map pairs in ascending byte order of the keys, Double as float 64, Bytes as
/// a byte string, Error as the one-pair map {"error": message}.
void serialize_data_value(const models::DataValue& value, msgpack::Writer& writer);

/// Writes the statistics as an array of the seven counts in field order.
void serialize_verification_stats(const VerificationStats& stats, msgpack::Writer& writer);

/// The whole file: the format number 0 and the record as a 5-element array.
Result<std::string> encode_results_file(const Output& output);

/// Reads the format number and the record from `source`; nothing after the record is read. The
/// messages are the reader's own, without context.
Result<Output> decode_results_file(msgpack::ByteSource& source);

/// The data value that starts with `token` (at nesting level `depth`), read as a JSON-compatible
/// value: integers by sign, non-finite floats as Null, map keys strings, no byte strings.
Result<models::DataValue> read_data_value(msgpack::Reader& reader, const msgpack::Token& token, std::size_t depth);

}  // namespace tamso::verifier
