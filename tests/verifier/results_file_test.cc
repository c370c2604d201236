/*
 * Covers the results file from both sides: what the writer puts on disk and which bytes the reader
 * accepts or rejects. A run's results go through make_output into an Output, encode_results_file
 * turns that into a format number followed by a msgpack record, and decode_results_file reads it
 * back. Writer tests compare literal bytes, while reader tests feed hand-built records, many of
 * them variations on one small helper record. File naming, permissions, redaction and the
 * extraction of failed operation names from a stored run are checked as well.
 */
#include "verifier/results_file.h"

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "msgpack/writer.h"
#include "verifier/output_codec.h"
#include "verifier/prompt_gen.h"
#include "verifier/result_bundle.h"
#include "verifier/result_values.h"
#include "verifier/verifier_fixture.h"

namespace tamso::verifier {
namespace {

using models::DataValue;
using testing::bytes;

// 2026-03-01T14:05:09+01:00
const LocalTime kTime{std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::hours(13) +
                          std::chrono::minutes(5) + std::chrono::seconds(9),
                      std::chrono::hours(1)};
// This is 25 characters long, which is why the byte before it in an encoded file is 0xb9, the
// msgpack marker for a string of 25 bytes (0xa0 + 25).
const std::string kStamp = "2026-03-01T14:05:09+01:00";

// Encodes a lone value without the surrounding record, so the tests can state its bytes directly.
std::string encoded_value(const DataValue& value) {
  msgpack::Writer writer;
  serialize_data_value(value, writer);
  return writer.bytes();
}

Result<Output> decode(const std::string& data) {
  msgpack::MemorySource source(data);
  return decode_results_file(source);
}

// A minimal record in array form with `count` fields; the operations map holds one list.
std::string record(int count, const std::string& operation_values = "\x90") {
  msgpack::Writer writer;
  // The format number stands before the array and is not one of its `count` fields.
  writer.write_uint(0);
  writer.write_array_header(count);
  writer.write_str(kStamp);
  if (count > 1) {
    writer.write_array_header(7);
    // Each count equals its position, so a reader that mixes up two fields produces a visible
    // difference.
    for (int i = 0; i < 7; ++i) writer.write_uint(i);
  }
  std::string out = writer.bytes();
  // 0x81 opens a map with one pair and 0xa2 a string of two bytes. `operation_values` is pasted in
  // raw, which lets a test put malformed or very deep data there; the default 0x90 is an empty
  // list.
  if (count > 2) out += "\x81\xa2tc" + operation_values;
  if (count > 3) out += "\x91\xa6/a.yml";
  // The literal is split because a hex escape takes as many hex digits as follow: "\xa60" would be
  // read as one escape.
  if (count > 4) out += "\xa6" "0.0.13";
  return out;
}

TEST(ResultsFileWriter, EmptyRunBytes) {
  testing::ScratchDir dir;
  const auto path = write_results_file(dir.path(), {}, {}, {}, "0.0.13", kTime);
  ASSERT_TRUE(path) << path.error().full();
  EXPECT_EQ(path->filename(), "verification.run.20260301140509");
  // Read in order: format number 0, an array of five (0x95), the timestamp, seven zero counts
  // (0x97), an empty operations map (0x80), an empty list of test case paths (0x90) and a version
  // of six bytes (0xa6).
  EXPECT_EQ(testing::read_file(*path), bytes({0x00, 0x95, 0xb9}) + kStamp + bytes({0x97, 0, 0, 0, 0, 0, 0, 0}) +
                                           bytes({0x80, 0x90, 0xa6}) + "0.0.13");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"verification.run.20260301140509"}) << "no temporary file is left";
}

// Uses EXPECT because a gtest ASSERT needs a function returning void. If stat fails, the zeroed
// struct gives mode 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Results may quote what the server said: private, unless earlier results files were shared.
TEST(ResultsFileWriter, FilesArePrivateUnlessEarlierOnesOfTheirKindAreNot) {
  testing::ScratchDir dir;
  // With the process mask cleared, the modes seen below are those the writer sets, not the result
  // of the environment's umask.
  const mode_t old_mask = ::umask(0);
  // A file that everyone can read and write but that is not a results file must not loosen the
  // mode of the first one.
  std::ofstream(dir.path() / "notes.txt") << "unrelated";
  std::filesystem::permissions(dir.path() / "notes.txt", std::filesystem::perms(0666));
  const auto first = write_results_file(dir.path(), {}, {}, {}, "0.0.13", kTime);
  ASSERT_TRUE(first);
  EXPECT_EQ(mode_of(*first), 0600u);
  // Opening the earlier results file to the group is the signal: the next file is expected to take
  // over 0640 instead of 0600.
  std::filesystem::permissions(*first, std::filesystem::perms(0640));
  const auto second = write_results_file(dir.path(), {}, {}, {}, "0.0.13", kTime);
  ::umask(old_mask);
  ASSERT_TRUE(second);
  EXPECT_EQ(mode_of(*second), 0640u);
}

// What a failure quotes of credentials never reaches the results file, the bundle or the fix prompt.
TEST(ResultsFileWriter, SecretsAreRedactedInEveryWrittenForm) {
  RunResults results;
  // The secrets sit in different places: URL user info, a query parameter, a nested detail value
  // and header lines in the output. "page=3" is harmless text next to a secret.
  OperationResult result = testing::failed("op", "GET http://user:pw-1@h/x?token=tok-2&page=3 failed",
                                           DataValue::map({{"url", DataValue::string("/y?api_key=key-3")}}), "t");
  result.output = "x-api-key: key-4\nAuthorization: Bearer tok-5\n";
  results.add("tc", {result});
  const LoadedTestCase test_case = testing::loaded("pets.yaml", "");
  // This URL reaches the bundle by another route, through the namespace map and not through the
  // results.
  const LoadedFile files[] = {{LoadedFileKind::OperationFile, "api", "OpenAPI", std::nullopt,
                               "https://u:pw-1@h/spec?signature=tok-2&page=3"}};
  const TestCaseFiles bundle_files[] = {{&test_case, files}};
  const std::string written[] = {
      make_output(kTime, {}, results, {}, "0.0.13").operations[0].second[0].to_string(),
      bundle_results_document({}, results, "0.0.13", collect_bundle_files(bundle_files), kTime),
      prompt_gen::failure_report(results),
  };
  for (const std::string& text : written) {
    for (const char* secret : {"pw-1", "tok-2", "key-3", "key-4", "tok-5"}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
    // Dropping the whole text would also satisfy the checks above, so the harmless neighbour must
    // survive and the replacement mark must be present.
    EXPECT_NE(text.find("page=3"), std::string::npos) << text;
    EXPECT_NE(text.find("[redacted]"), std::string::npos) << text;
  }
}

TEST(ResultsFileWriter, CountsAndResultsInTheirFixedForm) {
  RunResults results;
  OperationResult result = testing::failed("op", "x", DataValue::error("x"), "t");
  result.output = "o";
  results.add("tc", {result});
  // The first two counts need different widths: 200 is above 127 and takes one byte after 0xcc,
  // while 70000 is above 65535 and takes four bytes after 0xce, 00 01 11 70.
  const Output output = make_output(kTime, {200, 70000, 0, 0, 0, 0, 0}, results, {"/a.yml"}, "0.0.13");
  const std::string file = *encode_results_file(output);

  const std::string expected_stats = bytes({0x97, 0xcc, 0xc8, 0xce, 0x00, 0x01, 0x11, 0x70, 0, 0, 0, 0, 0});
  EXPECT_NE(file.find(expected_stats), std::string::npos);
  // details, error, operation, output, result, target: byte order of the keys, whatever the insertion order.
  const std::string expected_result = bytes({0x86, 0xa7}) + "details" + bytes({0x81, 0xa5}) + "error" +
                                      bytes({0xa1}) + "x" + bytes({0xa5}) + "error" + bytes({0xa1}) + "x" +
                                      bytes({0xa9}) + "operation" + bytes({0xa2}) + "op" + bytes({0xa6}) + "output" +
                                      bytes({0xa1}) + "o" + bytes({0xa6}) + "result" + bytes({0xa5}) + "Error" +
                                      bytes({0xa6}) + "target" + bytes({0xa1}) + "t";
  // The search includes the map header, the key and the list header, so the entry must be the sole
  // one under "tc" and "tc" the sole test case.
  EXPECT_NE(file.find(bytes({0x81, 0xa2}) + "tc" + bytes({0x91}) + expected_result), std::string::npos);
}

TEST(ResultsFileWriter, DataValueForms) {
  // Integers take their shortest form: -1 is the single byte 0xff, while -33 lies just below the
  // one-byte range, which ends at -32, and needs 0xd0 0xdf. Signed and unsigned 5 give the same
  // byte. An error value becomes a map with the key "error", and map keys go out in byte order, so
  // "B" comes before "a" and "a" before "ab".
  struct Case {
    DataValue value;
    std::string bytes;
  } cases[] = {
      {DataValue::integer(-1), bytes({0xff})},
      {DataValue::integer(-33), bytes({0xd0, 0xdf})},
      {DataValue::integer(5), bytes({0x05})},
      {DataValue::uinteger(5), bytes({0x05})},
      {DataValue::null(), bytes({0xc0})},
      {DataValue::boolean(true), bytes({0xc3})},
      {DataValue::real(0.5), bytes({0xcb, 0x3f, 0xe0, 0, 0, 0, 0, 0, 0})},
      {DataValue::error("x"), bytes({0x81, 0xa5}) + "error" + bytes({0xa1, 0x78})},
      {DataValue::from_byte_slice(std::string_view("ab")), bytes({0xc4, 0x02}) + "ab"},
      {DataValue::list({DataValue::string("a")}), bytes({0x91, 0xa1}) + "a"},
      {DataValue::map({{"ab", DataValue::null()}, {"a", DataValue::null()}, {"B", DataValue::null()}}),
       bytes({0x83, 0xa1}) + "B" + bytes({0xc0, 0xa1}) + "a" + bytes({0xc0, 0xa2}) + "ab" + bytes({0xc0})},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded_value(c.value), c.bytes) << c.value.to_debug_string();
}

TEST(ResultsFileWriter, RoundTripChangesOnlyWhatTheFormCannotHold) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const DataValue details = DataValue::map({
      {"neg", DataValue::integer(-7)},
      {"pos", DataValue::integer(5)},
      {"big", DataValue::uinteger(18446744073709551615ull)},
      {"nan", DataValue::real(nan)},
      {"half", DataValue::real(0.5)},
      {"err", DataValue::error("x")},
      {"list", DataValue::list({DataValue::string("é"), DataValue::boolean(false)})},
  });
  RunResults results;
  results.add("tc", {testing::failed("op", "m", details)});
  const Output written = make_output(kTime, {1, 0, 1, 1, 0, 1, 0}, results, {"/a.yml"}, "0.0.13");
  const auto read = decode(*encode_results_file(written));
  ASSERT_TRUE(read) << read.error().full();

  // Three values come back changed. The bytes for 5 do not say whether it was signed, so it is
  // read as unsigned; NaN is read as null; an error value is read as the plain map it was written
  // as.
  const DataValue expected = DataValue::map({
      {"neg", DataValue::integer(-7)},
      {"pos", DataValue::uinteger(5)},
      {"big", DataValue::uinteger(18446744073709551615ull)},
      {"nan", DataValue::null()},
      {"half", DataValue::real(0.5)},
      {"err", DataValue::map({{"error", DataValue::string("x")}})},
      {"list", DataValue::list({DataValue::string("é"), DataValue::boolean(false)})},
  });
  // Starting from a copy of what was written and replacing just the one entry means that the rest
  // of the record must match exactly.
  Output want = written;
  want.operations[0].second[0] = operation_result_to_value(testing::failed("op", "m", expected));
  EXPECT_EQ(*read, want);
}

TEST(ResultsFileWriter, SecondRunInTheSameSecondKeepsTheFirst) {
  testing::ScratchDir dir;
  RunResults first;
  first.add("tc", {testing::failed("first", "m")});
  ASSERT_TRUE(write_results_file(dir.path(), {}, first, {}, "0.0.13", kTime));
  const auto second = write_results_file(dir.path(), {}, {}, {}, "0.0.13", kTime);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->filename(), "verification.run.20260301140509.001");
  // The unnumbered name is a prefix of the numbered one and so sorts before it, which keeps the
  // list in the order of the runs.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"verification.run.20260301140509",
                                                   "verification.run.20260301140509.001"}));
  // Reading the first file back shows that its content is intact: the second run had no
  // operations, so "first" can come only from the first run.
  EXPECT_EQ(failed_operations_from_output(*read_results_file(dir.path() / "verification.run.20260301140509")),
            std::vector<std::string>{"first"});
  EXPECT_GT(results_file_name(kTime, 2), results_file_name(kTime, 1)) << "the newest run sorts last by name";
}

// Unlike the bundle writer, which makes its own "results" directory, this writer does not create a
// missing target directory.
TEST(ResultsFileWriter, MissingDirectoryIsAnError) {
  testing::ScratchDir dir;
  const auto path = write_results_file(dir.path() / "missing", {}, {}, {}, "0.0.13", kTime);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().full(), fmt::format("Cannot create a file in '{}': No such file or directory (os error 2)",
                                             (dir.path() / "missing").string()));
}

TEST(ResultsFileWriter, TestCasePathsAreResolvedWhenTheyExist) {
  testing::ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "real");
  std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  { std::ofstream(dir.path() / "real" / "a.yml") << "x"; }
  const std::vector<LoadedTestCase> test_cases = {
      testing::loaded(dir.path() / "link" / "a.yml", ""),
      testing::loaded("gone/b.yml", ""),
      testing::loaded("gone/\xff.yml", ""),
  };
  // The expected path is resolved too, since the scratch directory may itself lie below a symbolic
  // link.
  const auto canonical = std::filesystem::canonical(dir.path() / "real" / "a.yml").string();
  // A path that does not exist cannot be resolved and stays as given. The byte 0xff is not valid
  // UTF-8 and becomes U+FFFD; the reader rejects strings that are not UTF-8, so the raw byte would
  // make the file unreadable.
  EXPECT_EQ(collect_test_case_paths(test_cases), (std::vector<std::string>{canonical, "gone/b.yml", "gone/\uFFFD.yml"}));
}

TEST(ResultsFileReader, AcceptedForms) {
  // The same record in map form, with its fields out of order and keyed partly by name, partly by
  // position. The header counts seven pairs: the five fields and two unknown ones.
  msgpack::Writer map_form;
  map_form.write_uint(0);
  map_form.write_map_header(7);
  map_form.write_str("version");
  map_form.write_str("0.0.13");
  map_form.write_str("extra");
  // Binary data is refused inside operation results, but under an unknown key the value is passed
  // over whatever its type.
  map_form.write_array_header(1);
  map_form.write_bin("skipped with its value");
  map_form.write_uint(0);  // timestamp by position
  map_form.write_str(kStamp);
  map_form.write_uint(9);  // a position past the fields is skipped too
  map_form.write_nil();
  map_form.write_str("suite");
  map_form.write_map_header(7);
  const std::string_view names[] = {"testcases",         "testcases_passed",  "testcases_failed",  "operations",
                                    "operations_passed", "operations_failed", "operations_skipped"};
  // Written backwards, each count still has its field's position as its value, so the stats equal
  // the 0 to 6 that record() writes in order.
  for (int field = 6; field >= 1; --field) {
    map_form.write_str(names[field]);
    map_form.write_uint(field);
  }
  map_form.write_uint(0);  // testcases by position
  map_form.write_uint(0);
  map_form.write_str("operations");
  map_form.write_map_header(1);
  map_form.write_str("tc");
  map_form.write_array_header(0);
  map_form.write_str("testcases");
  map_form.write_array_header(1);
  map_form.write_str("/a.yml");

  const Output array_form = *decode(record(5));
  EXPECT_EQ(array_form.suite, (VerificationStats{0, 1, 2, 3, 4, 5, 6}));
  const auto read_map = decode(map_form.bytes());
  ASSERT_TRUE(read_map) << read_map.error().full();
  EXPECT_EQ(*read_map, array_form);

  // Dropping the first byte removes record()'s format number and lets a case supply its own. The
  // numbers 1 and 7 are accepted as well as 0, and so are wider encodings such as 0xcd 0x00 0x00
  // for zero. A record of four fields has no version, which is read as an empty string.
  struct Case {
    std::string data;
    std::string version;
  } cases[] = {
      {bytes({0x01}) + record(5).substr(1), "0.0.13"},
      {bytes({0xcd, 0x00, 0x00}) + record(5).substr(1), "0.0.13"},
      {bytes({0xd0, 0x07}) + record(5).substr(1), "0.0.13"},
      {record(4), ""},
      {record(5) + "trailing bytes are not read", "0.0.13"},
  };
  for (const auto& c : cases) {
    const auto read = decode(c.data);
    ASSERT_TRUE(read) << read.error().full();
    EXPECT_EQ(read->version, c.version);
    EXPECT_EQ(read->testcases, std::vector<std::string>{"/a.yml"});
  }
}

TEST(ResultsFileReader, Messages) {
  // The record without its leading format number, to be joined to one of another type or range.
  const std::string after_format = record(5).substr(1);
  // 1100 lists of one element, one inside the other, with nil in the innermost.
  std::string deep(1100, static_cast<char>(0x91));
  deep += '\xc0';
  // A map of four named fields, each with an empty value, that lacks the fifth, "suite".
  std::string no_suite = bytes({0x00, 0x84, 0xa9}) + "timestamp" + bytes({0xa0, 0xaa}) + "operations" +
                         bytes({0x80, 0xa9}) + "testcases" + bytes({0x90, 0xa7}) + "version" + bytes({0xa0});
  // Where the data stops decides the message. Ten bytes hold the format number, the array header,
  // the string marker and 7 of the 25 timestamp characters, so the data is cut short; two bytes
  // end before the next marker. Cases with header 0x92 break off early because decoding fails
  // inside the second field at the latest. The duplicate case names "version" once by name and
  // once by its position, 4.
  struct Case {
    std::string data;
    std::string message;
  } cases[] = {
      {"", "IO error while reading marker: unexpected end of file"},
      {record(5).substr(0, 10), "IO error while reading data: unexpected end of file"},
      {record(5).substr(0, 2), "IO error while reading marker: unexpected end of file"},
      {bytes({0xa1, 'x'}) + after_format, "wrong msgpack marker fixstr"},
      {bytes({0x90}) + after_format, "wrong msgpack marker fixarray"},
      {bytes({0xc0}) + after_format, "invalid type: nil, expected a format number from 0 to 65535"},
      {bytes({0xca, 0, 0, 0, 0}) + after_format, "invalid type: floating point `0`, expected a format number from 0 to 65535"},
      {bytes({0xce, 0, 1, 0x11, 0x70}) + after_format,
       "invalid value: integer `70000`, expected a format number from 0 to 65535"},
      {bytes({0xff}) + after_format, "invalid value: integer `-1`, expected a format number from 0 to 65535"},
      {bytes({0x00, 0x05}), "invalid type: integer `5`, expected struct Output"},
      {bytes({0x00, 0xa2}) + "ab", "invalid type: string \"ab\", expected struct Output"},
      {record(3), "invalid length 3, expected struct Output with 5 elements"},
      {bytes({0x00, 0x96}) + after_format.substr(1) + bytes({0xc0}), "array had incorrect length, expected 5"},
      {bytes({0x00, 0x92, 0xa0, 0x96, 0, 0, 0, 0, 0, 0}),
       "invalid length 6, expected struct VerificationStats with 7 elements"},
      {bytes({0x00, 0x92, 0xa0, 0x98, 0, 0, 0, 0, 0, 0, 0, 0}), "array had incorrect length, expected 7"},
      {bytes({0x00, 0x92, 0xa0, 0x97, 0xff, 0, 0, 0, 0, 0, 0}),
       "invalid value: integer `-1`, expected a count from 0 to 18446744073709551615"},
      {bytes({0x00, 0x92, 0xa0, 0x97, 0xa0, 0, 0, 0, 0, 0, 0}), "wrong msgpack marker fixstr"},
      {bytes({0x00, 0x92, 0xa0, 0x81, 0xc3, 0}), "invalid type: boolean `true`, expected field identifier"},
      {bytes({0x00, 0x92, 0x01, 0x97}), "invalid type: integer `1`, expected a string"},
      {bytes({0x00, 0x92, 0xa2, 'a', 0xff}), "string found to be invalid utf8: invalid byte at offset 1"},
      {no_suite, "missing field `suite`"},
      {bytes({0x00, 0x82, 0xa7}) + "version" + bytes({0xa0, 0x04, 0xa0}), "duplicate field `version`"},
      {record(5, bytes({0x91, 0xc4, 0x01, 0x00})), "invalid type: byte array, expected any valid JSON value"},
      {record(5, bytes({0x91, 0x81, 0x01, 0xc0})), "invalid type: integer `1`, expected a string"},
      {record(5, bytes({0x91, 0xd4, 0x01, 0x00})), "invalid type: extension, expected any valid JSON value"},
      {record(5, bytes({0x80})), "invalid type: map, expected a sequence"},
      {record(5, deep), "depth limit exceeded"},
  };
  for (const auto& c : cases) {
    const auto read = decode(c.data);
    ASSERT_FALSE(read) << c.message;
    EXPECT_EQ(read.error().full(), c.message);
  }
}

TEST(ResultsFileReader, NestingUpToTheLimitIsRead) {
  // The record, the operations map and the list take three levels.
  std::string nested(msgpack::kMaxDepth - 3, static_cast<char>(0x91));
  nested += '\xc0';
  // The list marker passed here is the third level, and the nested lists add kMaxDepth - 3, which
  // lands exactly on the limit.
  EXPECT_TRUE(decode(record(5, bytes({0x91}) + nested)));
  // One more list goes a single level past the limit and is refused.
  EXPECT_FALSE(decode(record(5, bytes({0x91, 0x91}) + nested)));
}

TEST(ResultsFileReader, RepeatedTestCaseKeepsTheLaterList) {
  // The operations map holds "tc" twice; record() writes a one-pair map header, so build the map here.
  std::string data = record(5);
  // This must equal what record() writes by default; if it did not, find() would return npos and
  // replace() would throw.
  const std::string one_pair = bytes({0x81, 0xa2}) + "tc" + bytes({0x90});
  data.replace(data.find(one_pair), one_pair.size(),
               bytes({0x82, 0xa2}) + "tc" + bytes({0x91, 0x01}) + bytes({0xa2}) + "tc" + bytes({0x91, 0x02}));
  const auto read = decode(data);
  ASSERT_TRUE(read) << read.error().full();
  // The list [1] is replaced by [2]; the two are not joined, and "tc" appears once in the result.
  EXPECT_EQ(read->operations, (OperationsByTestCase{{"tc", {DataValue::uinteger(2)}}}));
}

TEST(ResultsFileReader, MissingFileGivesTheSystemMessage) {
  testing::ScratchDir dir;
  const auto read = read_results_file(dir.path() / "nope");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().full(), "No such file or directory (os error 2)");
}

TEST(FailedOperations, PickedByResultTextInAnyCase) {
  // Builds a result map in which either member can be left out or given an unexpected type.
  const auto entry = [](std::optional<DataValue> result, std::optional<DataValue> operation) {
    models::DataMap map;
    if (result) map.emplace("result", *result);
    if (operation) map.emplace("operation", *operation);
    return DataValue::map(std::move(map));
  };
  const auto s = DataValue::string;
  // The last five entries must be passed over: a result of OK, a result that is not text, a
  // missing operation, an operation that is not text, and a bare string in place of a map.
  const models::DataList values = {
      entry(s("Error"), s("a")),
      entry(s("error"), s("b")),
      entry(s("ERROR"), s("c")),
      entry(s("OK"), s("d")),
      entry(DataValue::boolean(false), s("e")),
      entry(s("Error"), std::nullopt),
      entry(s("Error"), DataValue::uinteger(1)),
      s("Error"),
  };
  EXPECT_EQ(failed_operation_names(values), (std::vector<std::string>{"a", "b", "c"}));

  Output output;
  // Names are gathered across test cases in their stored order, and the empty list in the middle
  // adds nothing.
  output.operations = {{"one", {entry(s("Error"), s("x"))}}, {"two", {}}, {"three", {entry(s("Error"), s("y"))}}};
  EXPECT_EQ(failed_operations_from_output(output), (std::vector<std::string>{"x", "y"}));
}

}  // namespace
}  // namespace tamso::verifier
