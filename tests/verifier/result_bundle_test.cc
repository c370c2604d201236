/*
 * Checks the result bundle by the exact bytes left on disk: form-data framing around a JSON
 * results part, followed by one part for each test case file. Tests that write a bundle pass a
 * scratch directory, a fixed time and a version, so file name, timestamp and content can all be
 * compared as literals. The two closing tests work below that level, on the framing of parts and
 * on the namespace map that the results document carries. Refusals are checked by their message
 * where the wording matters to a user.
 */
#include "verifier/result_bundle.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "verifier/form_data.h"
#include "verifier/verifier_fixture.h"

namespace tamso::verifier {
namespace {

using models::DataValue;

// The instant is 13:05:09 UTC with an offset of one hour, so names and timestamps must show the
// local reading, 14:05:09.
const LocalTime kTime{std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::hours(13) +
                          std::chrono::minutes(5) + std::chrono::seconds(9),
                      std::chrono::hours(1)};

// The keys stand in name order because the document is compared as text, not as parsed JSON.
const std::string kEmptySuite =
    R"({"operations":0,"operations_failed":0,"operations_passed":0,"operations_skipped":0,)"
    R"("testcases":0,"testcases_failed":0,"testcases_passed":0})";

// The closing delimiter is not part of the returned text; the caller appends it after the last
// part.
std::string results_part(const std::string& document) {
  return "--TAMSO-BOUNDARY-MARKER\r\n"
         "Content-Type: application/json;charset=UTF-8\r\n"
         "Content-Disposition: form-data; name=\"results\"\r\n"
         "\r\n" +
         document + "\r\n";
}

TEST(ResultBundle, RunWithoutTestCases) {
  testing::ScratchDir dir;
  const auto path = write_result_bundle(dir.path(), {}, {}, {}, "0.0.13", nlohmann::json::object(), kTime);
  ASSERT_TRUE(path) << path.error().full();
  EXPECT_EQ(*path, dir.path() / "results" / "verification.20260301140509.result");
  struct stat info {};
  ASSERT_EQ(::stat(path->c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permission bits to
  // compare.
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "private: results may quote what the server said";
  const std::string document = R"({"namespaceMap":{},"operations":{},"suite":)" + kEmptySuite +
                               R"(,"timestamp":"2026-03-01T14:05:09+01:00","verifiedBy":"tamso verifier 0.0.13"})";
  // With no test cases the closing delimiter, marked by its two trailing hyphens, comes straight
  // after the results part.
  EXPECT_EQ(testing::read_file(*path), results_part(document) + "--TAMSO-BOUNDARY-MARKER--\r\n");
}

TEST(ResultBundle, TestCasePartsFollowTheResults) {
  testing::ScratchDir dir;
  RunResults results;
  OperationResult failure = testing::failed("op", "bad", DataValue::map({{"k", DataValue::string("ü")}}), "t");
  failure.output = "never in the bundle";
  results.add("Pets", {failure});
  // The second path ends in "..", which names no file, so its part is expected without a filename
  // attribute. Its content also lacks a final newline, unlike the first.
  const std::vector<LoadedTestCase> test_cases = {
      testing::loaded("cases/pets.yml", "tamso-testcase-file: v1\n"),
      testing::loaded("cases/..", "second"),
  };
  const auto path = write_result_bundle(dir.path(), {1, 0, 1, 1, 0, 1, 0}, results, test_cases, "0.0.13",
                                        nlohmann::json::object(), kTime);
  ASSERT_TRUE(path) << path.error().full();
  const std::string text = testing::read_file(*path);

  EXPECT_NE(text.find(R"("operations":{"Pets":[{"details":{"k":"ü"},"error":"bad","operation":"op","result":"Error","target":"t"}]})"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("never in the bundle"), std::string::npos);
  // The CRLF before a delimiter belongs to the framing, not to the content. A file that ends in a
  // newline therefore shows "\n\r\n", and its own bytes stay unchanged.
  const std::string parts =
      "--TAMSO-BOUNDARY-MARKER\r\n"
      "Content-Type: application/vnd.glenhaven.tamso.testcase+yaml\r\n"
      "Content-Disposition: form-data; name=\"testcase-0\"; filename=\"pets.yml\"\r\n"
      "\r\n"
      "tamso-testcase-file: v1\n\r\n"
      "--TAMSO-BOUNDARY-MARKER\r\n"
      "Content-Type: application/vnd.glenhaven.tamso.testcase+yaml\r\n"
      "Content-Disposition: form-data; name=\"testcase-1\"\r\n"
      "\r\n"
      "second\r\n"
      "--TAMSO-BOUNDARY-MARKER--\r\n";
  // The sizes are unsigned, so a text shorter than the expected tail would make the subtraction
  // below wrap around; the assertion stops the test first.
  ASSERT_GE(text.size(), parts.size());
  EXPECT_EQ(text.substr(text.size() - parts.size()), parts);
}

TEST(ResultBundle, SecondBundleInTheSameSecondKeepsTheFirst) {
  testing::ScratchDir dir;
  ASSERT_TRUE(write_result_bundle(dir.path(), {}, {}, {}, "1", nlohmann::json::object(), kTime));
  const auto second = write_result_bundle(dir.path(), {}, {}, {}, "2", nlohmann::json::object(), kTime);
  ASSERT_TRUE(second);
  // The numbered name is listed first although it was written second, because '0' sorts before 'r'
  // at the point where the two names differ.
  EXPECT_EQ(dir.names("results"), (std::vector<std::string>{"verification.20260301140509.001.result",
                                                            "verification.20260301140509.result"}));
  // The version tells the two bundles apart, and the quote after it pins its end, so that a
  // version such as 10 would not match.
  EXPECT_NE(testing::read_file(dir.path() / "results" / "verification.20260301140509.result").find("verifier 1\""),
            std::string::npos);
}

TEST(ResultBundle, TestCaseHoldingTheBoundaryLineIsRefused) {
  testing::ScratchDir dir;
  // The marker counts only at the start of a line. The first file has it mid-line and passes; the
  // second has it right after a newline, and a bare LF is enough. Parts are numbered from zero, so
  // the refused one is testcase-1.
  const std::vector<LoadedTestCase> test_cases = {
      testing::loaded("a.yml", "mid-line --TAMSO-BOUNDARY-MARKER is harmless\n"),
      testing::loaded("b.yml", "x: 1\n--TAMSO-BOUNDARY-MARKER--\n"),
  };
  const auto path = write_result_bundle(dir.path(), {}, {}, test_cases, "0.0.13", nlohmann::json::object(), kTime);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().full(),
            "The bundle part 'testcase-1' (file 'b.yml') cannot be written: its content contains the boundary line "
            "'--TAMSO-BOUNDARY-MARKER'");
  EXPECT_TRUE(dir.names("results").empty()) << "nothing is written";
}

TEST(ResultBundle, UnwritableDirectoryIsAnError) {
  testing::ScratchDir dir;
  { std::ofstream(dir.path() / "file") << "x"; }
  // A regular file stands where the parent directory should be, so creating "results" beneath it
  // fails whatever rights the user has.
  const auto path = write_result_bundle(dir.path() / "file", {}, {}, {}, "0.0.13", nlohmann::json::object(), kTime);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message(), fmt::format("Cannot create the directory '{}'", (dir.path() / "file" / "results").string()));
}

TEST(FormData, FramingAndRefusals) {
  std::vector<BundlePart> parts;
  add_form_data_part(parts, "a", "f.txt", "text/plain", "body");
  EXPECT_EQ(*write_form_data_part(parts, "B"),
            "--B\r\nContent-Type: text/plain\r\nContent-Disposition: form-data; name=\"a\"; filename=\"f.txt\"\r\n\r\n"
            "body\r\n--B--\r\n");
  // An empty list of parts is not an error: it yields the closing delimiter alone.
  EXPECT_EQ(*write_form_data_part({}, "B"), "--B--\r\n");

  // This content has no newline before the boundary, but its first byte already starts a line
  // after the blank line that ends the headers.
  std::vector<BundlePart> starts_with_boundary;
  add_form_data_part(starts_with_boundary, "a", std::nullopt, "text/plain", "--B");
  EXPECT_FALSE(write_form_data_part(starts_with_boundary, "B"));

  // A line break inside a header value would end that header early and turn the rest of the name
  // into a line of its own.
  std::vector<BundlePart> broken_name;
  add_form_data_part(broken_name, "a", "two\nlines", "text/plain", "");
  const auto refused = write_form_data_part(broken_name, "B");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "The bundle part 'a' cannot be written: its name, file name or content type contains a line break");
}

TEST(NamespaceMap, DescribesEachNamespacesLatestFile) {
  const LoadedTestCase first = testing::loaded("dir/first.yml", "", "First");
  const LoadedTestCase second = testing::loaded("second.yml", "");
  // The namespaces are filled out of name order, so the sorted keys in the expected text come from
  // the map and not from the input.
  std::vector<LoadedFile> first_files(4);
  first_files[0] = {LoadedFileKind::LuaScript, "scripts", "Lua Script", "lib/helpers.lua", std::nullopt};
  first_files[1] = {LoadedFileKind::OperationFile, "pets", "OpenAPI 3.0", std::nullopt, "https://example.test/pets.json"};
  first_files[2] = {LoadedFileKind::DataSetFile, "data", "Data set", "data/", std::nullopt};
  first_files[3] = {LoadedFileKind::OperationFile, "remote", "OpenAPI 3.1", std::nullopt, "https://example.test/r.yaml"};
  std::vector<LoadedFile> second_files(1);
  // This entry replaces the earlier "pets" one as a whole: the old fileUrl and fileType must not
  // survive. The path "/" has no last component and the kind is Other, so neither filename nor
  // fileType is expected, and the missing title leaves out testcaseTitle.
  second_files[0] = {LoadedFileKind::Other, "pets", "Other", "/", std::nullopt};
  const std::vector<TestCaseFiles> test_cases = {{&first, first_files}, {&second, second_files}};

  EXPECT_EQ(collect_bundle_files(test_cases).dump(),
            R"({"data":{"fileDescription":"Data set","fileType":"DataSetFile","filename":"data","testcaseFile":"first.yml","testcaseTitle":"First"},)"
            R"("pets":{"fileDescription":"Other","testcaseFile":"second.yml"},)"
            R"("remote":{"fileDescription":"OpenAPI 3.1","fileType":"OperationFile","fileUrl":"https://example.test/r.yaml","testcaseFile":"first.yml","testcaseTitle":"First"},)"
            R"("scripts":{"fileDescription":"Lua Script","fileType":"LuaScript","filename":"helpers.lua","testcaseFile":"first.yml","testcaseTitle":"First"}})");
  // Without test cases the result is an empty object; a null JSON value would not compare equal to
  // it.
  EXPECT_EQ(collect_bundle_files({}), nlohmann::json::object());
}

}  // namespace
}  // namespace tamso::verifier
