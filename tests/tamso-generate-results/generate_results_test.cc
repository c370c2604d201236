// tamso-generate-results over the results files that tamso-verify leaves in one output directory:
// the combined bundle and its recounted figures, the scan of the directory, and the failures that
// leave no bundle behind.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "verifier/results_file.h"
#include "verify_program/program_fixture.h"

namespace tamso::verify_program::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Results files carry whole seconds; runs in distinct seconds have a defined order.
void wait_for_next_second() {
  // At 5.300 s this sleeps until 6.020 s, so the next results file carries a later second than the
  // last one.
  const auto now = std::chrono::system_clock::now();
  std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) + std::chrono::milliseconds(20));
}

// One part of the bundle, split at its first blank line; neither text includes that blank line or
// the boundary.
struct Part {
  std::string headers;
  std::string body;
};

// The parts of a bundle by name.
std::map<std::string, Part> bundle_parts(const std::string& bundle) {
  const std::string boundary = "--TAMSO-BOUNDARY-MARKER";
  std::map<std::string, Part> parts;
  // An opening boundary is followed by a line break. A boundary with anything else after it does
  // not match, which ends the loop at the end of the bundle.
  std::size_t at = bundle.find(boundary + "\r\n");
  while (at != std::string::npos) {
    const std::size_t start = at + boundary.size() + 2;
    const std::size_t body = bundle.find("\r\n\r\n", start);
    const std::size_t end = bundle.find("\r\n" + boundary, body);
    // A part without a blank line or a following boundary is cut off; the parts before it are
    // still returned.
    if (body == std::string::npos || end == std::string::npos) break;
    // `body` points at the four bytes of the blank line. If they start at 100 and `end` is 107,
    // the text starts at 104 and has 107 - 100 - 4 = 3 bytes.
    Part part{bundle.substr(start, body - start), bundle.substr(body + 4, end - body - 4)};
    std::smatch name;
    // A part without a name is left out, and a repeated name replaces the earlier part, so the
    // size of the map counts distinct names.
    if (std::regex_search(part.headers, name, std::regex("name=\"([^\"]*)\""))) parts[name[1]] = part;
    // The next boundary starts right after the line break at `end`, hence the 2.
    at = bundle.find(boundary + "\r\n", end + 2);
  }
  return parts;
}

std::vector<fs::path> bundles_in(const fs::path& out) {
  std::vector<fs::path> files;
  std::error_code ignored;
  // With the error code given, a missing results folder yields no entries instead of an exception.
  for (const auto& entry : fs::directory_iterator(out / "results", ignored)) files.push_back(entry.path());
  return files;
}

// Offers two ways to get results files: real tamso-verify runs against the world's API, and
// write_run(), which needs no run and can name any path as its test case.
class GenerateResults : public ::testing::Test {
 protected:
  GenerateResults() {
    world_.write_settings(fmt::format("plugin_dir = \"{}\"", TAMSO_DEMO_PLUGIN_DIR));
    world_.write("pets.ops", "listPets GET /pets List all pets\ngetPet GET /pets/{id} Fetch one pet\n");
  }

  ProcessResult generate(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    return world_.run(TAMSO_GENERATE_RESULTS_PATH, args, env);
  }

  // A results file of one run with one operation, written straight by the verifier's writer.
  void write_run(const fs::path& out, const fs::path& test_case) {
    // One passing operation, so if no bundle appears, the recorded test case path or the folder is
    // the cause, not a failed run.
    verifier::RunResults results;
    results.add("Pets", {{"list", "api:listPets", std::nullopt, verifier::OperationOutcome::ok(), std::nullopt}});
    const verifier::LoadedTestCase loaded{test_case, "", nullptr};
    fs::create_directories(out);
    // ASSERT_TRUE leaves only this helper; the calling test goes on.
    ASSERT_TRUE(verifier::write_results_file(out, {1, 1, 0, 1, 1, 0, 0}, results, {&loaded, 1}, "0.0.13").has_value());
  }

  VerifyWorld world_;
};

TEST_F(GenerateResults, CombinesPassingFailingAndSkippedRunsIntoOneBundle) {
  // All runs write into the same directory, so their results files pile up for the generator to
  // combine.
  const std::vector<std::string> run = {"-u", world_.api_url(), "-f", "pets.yaml", "-o", "out"};
  const auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = run;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  world_.write("pets.yaml", pets_test_case("200"));
  ASSERT_EQ(world_.verify(run).status, 0);
  wait_for_next_second();
  // The API still answers 200, so expecting 201 makes get-rex fail.
  world_.write("pets.yaml", pets_test_case("201"));
  ASSERT_EQ(world_.verify(run).status, 1);
  wait_for_next_second();
  world_.write("pets.yaml", pets_test_case("200"));
  // This selection skips get-rex; its last real outcome is then the failure from the second run.
  const auto skipping = world_.verify(with({"-t", "read"}));
  ASSERT_EQ(skipping.status, 0) << skipping.out;
  ASSERT_NE(skipping.out.find("(1 passed, 0 failed, 1 skipped)"), std::string::npos) << skipping.out;

  const auto result = generate({"out"});
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("INFO tamso_generate_results: Collected 3 output files from directory 'out'"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("TRACE"), std::string::npos) << result.out;
  // The later pass of list stands; the skipped get-rex leaves the earlier failure standing.
  EXPECT_NE(result.out.find("\nFinal operation status:\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("│ Pets     ┆ list      ┆ api:listPets ┆ OK     │"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("│          ┆ get-rex   ┆ api:getPet   ┆ FAILED │"), std::string::npos) << result.out;

  const auto bundles = bundles_in(world_.work() / "out");
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_TRUE(std::regex_match(bundles[0].filename().string(), std::regex(R"(verification\.\d{14}\.result)")));
  EXPECT_NE(result.out.find(fmt::format("Results generated to 'out/results/{}'", bundles[0].filename().string())),
            std::string::npos)
      << result.out;

  auto parts = bundle_parts(read_file(bundles[0]));
  // The three runs name the same test case file, so it is attached once, next to the results part.
  ASSERT_EQ(parts.size(), 2u);
  const json results = json::parse(parts["results"].body);
  // Counted from the merged operations and not added up over the runs: list passed, get-rex
  // failed, and the skip of the last run disappears. One failed operation makes the test case
  // failed.
  EXPECT_EQ(results["suite"], json({{"testcases", 1}, {"testcases_passed", 0}, {"testcases_failed", 1},
                                    {"operations", 2}, {"operations_passed", 1}, {"operations_failed", 1},
                                    {"operations_skipped", 0}}));
  const json& pets = results["operations"]["Pets"];
  ASSERT_EQ(pets.size(), 2u) << results.dump();
  EXPECT_EQ(pets[0]["operation"], "list");
  EXPECT_EQ(pets[0]["result"], "OK");
  EXPECT_EQ(pets[1]["operation"], "get-rex");
  EXPECT_EQ(pets[1]["result"], "Error");
  EXPECT_NE(pets[1]["error"].get<std::string>().find("expected 201, got 200"), std::string::npos) << pets[1].dump();
  EXPECT_EQ(results["namespaceMap"],
            json({{"api", {{"filename", "pets.ops"}, {"testcaseFile", "pets.yaml"}, {"testcaseTitle", "Pets"}}}}));
  EXPECT_EQ(results["verifiedBy"], "tamso verifier 0.0.13");
  EXPECT_NE(parts["testcase-0"].headers.find("filename=\"pets.yaml\""), std::string::npos);
  // The file is attached as it stands now, with 200, although the failure shown comes from the
  // version with 201.
  EXPECT_EQ(parts["testcase-0"].body, pets_test_case("200"));
}

TEST_F(GenerateResults, ChecksItsCommandLineAndTheOutputDirectory) {
  const fs::path work = world_.work();
  world_.write("file.txt", "x");
  // A directory whose name matches that of a results file must be skipped as well, so the folder
  // counts as empty.
  fs::create_directories(work / "empty" / "verification.run.dir");
  // Names that come close: no suffix here, and a dash where the dot belongs in the next. The two
  // after that are turned down with a cause after the colon.
  world_.write("empty/verification.run", "x");
  world_.write("empty/verification-run.1", "x");
  world_.write("empty/verification.run.", "not a results file");
  world_.write("empty/verification.run.a\nb\x1b[2J", "not a results file");
  // Status 2 stands for a bad command line or environment, 1 for a directory that cannot be used;
  // messages of the second kind go to standard output as log records.
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int status;
    std::string out;  // expected in standard output
    std::string err;  // expected in standard error
  } cases[] = {
      {{}, {}, 2, "", "Usage: tamso-generate-results [OPTIONS] <OUT>"},
      {{"-l", "debug"}, {}, 2, "", "the following required argument was not provided: out"},
      {{"out"}, {{"LOG_LEVEL", "loud"}}, 2, "", "invalid value 'loud' for '--log-level <LOG_LEVEL>'"},
      {{"-h"}, {}, 0, "Tamso Result File Generator", ""},
      {{"--version"}, {}, 0, "verifier-cli 0.0.13\n", ""},
      {{"missing"}, {}, 1, "ERROR tamso_generate_results: 'missing' does not exist.", ""},
      {{"file.txt"}, {}, 1, "ERROR tamso_generate_results: 'file.txt' is not a directory.", ""},
      {{"empty"}, {}, 1, "ERROR tamso_generate_results: There are no Tamso output files in directory 'empty'", ""},
      {{"--log-level", "TRACE", "empty"}, {}, 1, "Ignoring 'empty/verification.run.dir' as it is not a file.", ""},
      {{"empty"}, {{"LOG_LEVEL", "trace"}}, 1, "Ignoring 'empty/verification.run' as it is not a Tamso output file.", ""},
      {{"empty"}, {{"LOG_LEVEL", "trace"}}, 1, "Ignoring 'empty/verification-run.1' as it is not a Tamso output file.", ""},
      {{"empty"}, {{"LOG_LEVEL", "trace"}}, 1, "Ignoring 'empty/verification.run.' as it is not a Tamso output file: ", ""},
      // A name from another job's folder neither splits the log record nor drives the terminal.
      {{"empty"}, {{"LOG_LEVEL", "trace"}}, 1,
       "Ignoring 'empty/verification.run.a\\u{a}b\\u{1b}[2J' as it is not a Tamso output file: ", ""},
  };
  for (const auto& c : cases) {
    const auto result = generate(c.args, c.env);
    const std::string shown = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(result.status, c.status) << shown << "\n" << result.out << result.err;
    EXPECT_NE(result.out.find(c.out), std::string::npos) << shown << "\n" << result.out;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << shown << "\n" << result.err;
  }

  // Settings that do not parse end the program before the directory is looked at.
  std::ofstream(world_.home() / "tamso.config.toml") << "log_level = [unclosed\n";
  // This directory does not exist, which alone would give status 1; status 2 shows that the
  // settings were read first.
  const auto broken = generate({"missing"});
  EXPECT_EQ(broken.status, 2);
  EXPECT_TRUE(broken.err.starts_with("ERROR: Failed to parse config - ")) << broken.err;
  EXPECT_EQ(broken.out.find("does not exist"), std::string::npos) << broken.out;
}

TEST_F(GenerateResults, FailuresLeaveNoBundle) {
  const fs::path work = world_.work();
  const fs::path pets = world_.write("pets.yaml", "tamso-testcase-file: v1\ntitle: Pets\n");
  const fs::path gone = world_.write("gone.yaml", "tamso-testcase-file: v1\n");
  write_run(work / "missing-test-case", gone);
  // Removed after write_run(), so the results file names a test case that is no longer there.
  fs::remove(gone);
  write_run(work / "blocked", pets);
  world_.write("blocked/results", "a file where the bundle's folder belongs");
  // Results folders come from other jobs: a results file can name any file as its test case file.
  // One that is not a test case file is named with the cause, never shown by its lines.
  const auto named_by_a_run = [&](const std::string& name, std::string_view text) {
    const fs::path file = world_.write(name, std::string(text));
    write_run(work / ("names-" + name), file);
    return file.string();
  };
  // This sample and the next two hold the word "secret", which the loop below searches for in both
  // output streams.
  const std::string shadow = named_by_a_run("shadow", "root:$6$secret-hash:19000:0:99999:7:::\ndaemon:*:secret:0:\n");
  const std::string broken = named_by_a_run("broken.yaml", "tamso-testcase-file: v1\nsecret: [1, \n\tsecret-2\n");
  // The header's words appear only inside a value; it must be a key of its own to count.
  const std::string no_header = named_by_a_run("keys.yaml", "password: secret\nnote: a tamso-testcase-file header\n");
  fs::create_directories(work / "a-folder");
  write_run(work / "names-folder", work / "a-folder");
  struct Case {
    std::string out;
    std::string message;
  } cases[] = {
      {"missing-test-case", fmt::format("Failed to generate results: '{}' does not exist", gone.string())},
      {"blocked", "Failed to generate results: Cannot create the directory 'blocked/results'"},
      {"names-shadow", "Failed to generate results: '" + shadow +
                           "' is not a test case file: it has no 'tamso-testcase-file' header\n"},
      {"names-broken.yaml", "Failed to generate results: '" + broken +
                                "' is not a test case file: it is not valid YAML (line 3, column 1)\n"},
      {"names-keys.yaml", "Failed to generate results: '" + no_header +
                              "' is not a test case file: it has no 'tamso-testcase-file' header\n"},
      {"names-folder", "Failed to generate results: '" + (work / "a-folder").string() +
                           "' is not a test case file: it is not a regular file\n"},
  };
  // A failure must leave neither a bundle nor the status table, whichever step stopped the
  // program.
  for (const auto& c : cases) {
    const auto result = generate({c.out});
    EXPECT_EQ(result.status, 1) << c.out << "\n" << result.out;
    EXPECT_NE(result.out.find("ERROR tamso_generate_results: " + c.message), std::string::npos) << result.out;
    EXPECT_EQ((result.out + result.err).find("secret"), std::string::npos) << result.out << result.err;
    EXPECT_EQ(result.out.find("Final operation status:"), std::string::npos) << result.out;
    // For `blocked` the path to list is a file instead of a folder, which also yields nothing.
    EXPECT_TRUE(bundles_in(work / c.out).empty()) << c.out;
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(work / "blocked")) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left.size(), 2u) << "only the results file and the blocking file, no temporary file";
}

}  // namespace
}  // namespace tamso::verify_program::testing
