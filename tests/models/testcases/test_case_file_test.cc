/*
 * Checks how load_test_case turns raw text into a document: finding the header, judging its
 * version, and reporting YAML that cannot be read. The tests pass the whole text, header included,
 * through load and compare error texts word for word. headline and help_line cut a report down to
 * its first line and its help text, so the source excerpt is left to the tests that compare full
 * reports. Records captures log output for the one case that ends in a warning and a usable
 * document.
 */
#include "models/testcases/test_case_file.h"

#include <gtest/gtest.h>

#include <mutex>

#include <fmt/format.h>

#include "support/logger.h"
#include "yaml/reader.h"

namespace tamso::models::testcases {
namespace {

// The name given here is the path that appears in the expected reports, as in cases.yaml:2:22.
Result<std::unique_ptr<TestCaseDocument>> load(std::string text) { return load_test_case(DiagnosticSource("cases.yaml", std::move(text))); }

std::string headline(const Error& error) { return error.message().substr(0, error.message().find('\n')); }

// Takes the text after the last "help: ", whose length is the 6 skipped below. A report without
// help gives an empty string, which is how the table states that no help is expected.
std::string help_line(const Error& error) {
  const auto at = error.message().rfind("help: ");
  return at == std::string::npos ? "" : error.message().substr(at + 6);
}

TEST(ParseTestCaseFile, AcceptsMajorVersionOneAnywhereInTheRoot) {
  for (std::string text : {"tamso-testcase-file: v1\n", "title: x\ntamso-testcase-file: v1.7\n", "tamso-testcase-file: v1.0.0\n",
                           "tamso-testcase-file: v1.4.2-beta\n"}) {
    auto document = load(text);
    ASSERT_TRUE(document.has_value()) << text << document.error().full();
  }
  // The version is kept as written, minor number included, and is not reduced to the major version
  // that was matched.
  auto document = load("tamso-testcase-file: v1.7\n");
  EXPECT_EQ((*document)->clone().tamso_testcase_file(), "v1.7");
}

// Test case files share parts through anchors; one whose aliases multiply beyond the reader's
// limit is refused as YAML.
TEST(ParseTestCaseFile, AnchorsAreResolvedAndTheirExpansionBounded) {
  auto document = load("version: &v v1.2\ntamso-testcase-file: *v\n");
  ASSERT_TRUE(document.has_value()) << document.error().full();
  EXPECT_EQ((*document)->clone().tamso_testcase_file(), "v1.2");

  // Counting sequences as nodes, l0 holds 11, l1 holds 1 + 10 * 11 = 111, and l4 holds 111111. Ten
  // aliases to l4 inside l5 therefore pass 1000000, which is why the error names '*l4' although
  // the text goes on to l7.
  std::string laughs = "tamso-testcase-file: v1\nl0: &l0 [a, a, a, a, a, a, a, a, a, a]\n";
  for (int level = 1; level < 8; ++level) {
    laughs += fmt::format("l{0}: &l{0} [", level);
    for (int i = 0; i < 10; ++i) laughs += fmt::format("{}*l{}", i == 0 ? "" : ", ", level - 1);
    laughs += "]\n";
  }
  auto refused = load(laughs);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(headline(refused.error()),
            "Error: The file is not valid YAML: The alias '*l4' makes the document expand beyond 1000000 nodes");
}

TEST(ParseTestCaseFile, RejectsMissingOrWrongHeaders) {
  constexpr std::string_view kHeaderHelp = "Test case files must start with 'tamso-testcase-file: v1'";
  // A mapping or sequence as the header value is reported like a missing header, while a scalar is
  // quoted back as text, so the integer 1 becomes '1'. The position in the 'v1.x' case is
  // zero-based and counted after the 'v'. v0.9 parses as a version and is refused for its major
  // number, hence the different help.
  struct Case {
    std::string text;
    std::string message;
    std::string_view help;
  } cases[] = {
      {"---\n", "Expected a YAML mapping but got a Null", ""},
      {"- a\n", "Expected a YAML mapping but got a Sequence", ""},
      {"title: x\n", "Expected a tamso test case file header", kHeaderHelp},
      {"tamso-testcase-file: {v: 1}\n", "Expected a tamso test case file header", kHeaderHelp},
      {"tamso-testcase-file: [v1]\n", "Expected a tamso test case file header", kHeaderHelp},
      {"tamso-testcase-file: V1\n", "'V1' is not a valid version", kHeaderHelp},
      {"tamso-testcase-file: 1\n", "'1' is not a valid version", kHeaderHelp},
      {"tamso-testcase-file: ''\n", "'' is not a valid version", kHeaderHelp},
      {"tamso-testcase-file: v\n", "'v' is not a valid version: The version text is empty",
       "Tamso testcase file versions must start with 'v' and be a semantic version number"},
      {"tamso-testcase-file: v1.x\n", "'v1.x' is not a valid version: Expected a number at position 2 in '1.x', found 'x'",
       "Tamso testcase file versions must start with 'v' and be a semantic version number"},
      {"tamso-testcase-file: v2\n", "'v2' is not a recognised version", "Valid Tamso testcase file versions are: v1"},
      {"tamso-testcase-file: v0.9\n", "'v0.9' is not a recognised version", "Valid Tamso testcase file versions are: v1"},
  };
  for (const auto& c : cases) {
    auto document = load(c.text);
    ASSERT_FALSE(document.has_value()) << c.text;
    EXPECT_EQ(headline(document.error()), "Error: " + c.message) << c.text;
    EXPECT_EQ(help_line(document.error()), c.help) << c.text;
  }
}

TEST(ParseTestCaseFile, HeaderReportsPointAtTheValueOrTheDocument) {
  // The 21 characters of "tamso-testcase-file: " put the value at column 22. With no header there
  // is no value to mark, so the next report spans the whole document.
  EXPECT_EQ(load("title: x\ntamso-testcase-file: v2\n").error().message(),
            "Error: 'v2' is not a recognised version\n"
            "  ┌─ cases.yaml:2:22\n"
            "  │\n"
            "2 │ tamso-testcase-file: v2\n"
            "  │                      ── 'v2' is not a recognised version\n"
            "  │\n"
            "  └─ help: Valid Tamso testcase file versions are: v1");
  EXPECT_EQ(load("a: 1\nb: [x]\n").error().message(),
            "Error: Expected a tamso test case file header\n"
            "  ┌─ cases.yaml:1:1\n"
            "  │\n"
            "1 │ ┌ a: 1\n"
            "2 │ │ b: [x]\n"
            "  │ └─────── Expected a tamso test case file header\n"
            "  │\n"
            "  └─ help: Test case files must start with 'tamso-testcase-file: v1'");
}

TEST(ParseTestCaseFile, EmptyContents) {
  // Text without a document has nothing to point at, so the message carries no excerpt. A bare
  // "---" differs: it yields a Null root and is refused as not being a mapping.
  for (std::string text : {"", "# nothing here\n"}) EXPECT_EQ(load(text).error().full(), "Contents was empty");
}

TEST(ParseTestCaseFile, TextThatIsNotYamlGivesALocatedReport) {
  EXPECT_EQ(load("tamso-testcase-file: v1\nops: [a\n").error().message(),
            "Error: The file is not valid YAML: flow sequence without a closing bracket\n"
            "  ┌─ cases.yaml:3:1\n"
            "  │\n"
            "3 │ \n"
            "  │ ─ The file is not valid YAML: flow sequence without a closing bracket");
  EXPECT_EQ(headline(load("tamso-testcase-file: v1\na: 1\na: 2\n").error()), "Error: The file is not valid YAML: Duplicate mapping key 'a'");
}

// Flattens each record to "LEVEL target message" so a test can compare the whole log as a list of
// strings.
class Records final : public log::Sink {
 public:
  void write(const log::Record& record) override {
    std::lock_guard lock(mutex_);
    seen.push_back(std::string(log::level_name(record.level)) + " " + record.target + " " + record.message);
  }
  std::mutex mutex_;
  std::vector<std::string> seen;
};

TEST(ParseTestCaseFile, FurtherDocumentsAreIgnoredWithAWarning) {
  auto records = std::make_shared<Records>();
  // The sink has to be in place before load runs, because the warning is written during loading.
  // The comparison at the end covers the full list, so one extra record would fail it too.
  const log::SinkHandle handle = log::add_sink(records);
  // The second document would fail on its own; it is never looked at.
  auto document = load("tamso-testcase-file: v1\ntitle: first\n---\nplain\n");
  ASSERT_TRUE(document.has_value());
  EXPECT_EQ((*document)->title(), "first");
  EXPECT_EQ(records->seen, std::vector<std::string>{"WARN tamso_models::testcases Ignoring additional YAML document contents"});
}

}  // namespace
}  // namespace tamso::models::testcases
