/*
 * Takes a test case file from text to document: it reads the YAML, checks the root mapping and its
 * version header, then hands over to the version 1 parser. Each step returns at its first failure,
 * so a bad header hides faults further down. Apart from an empty document list, the failures found
 * here are rendered as reports that point into the file's text.
 */
#include "models/testcases/test_case_file.h"

#include "models/testcases/report.h"
#include "models/testcases/v1_parser.h"
#include "models/testcases/yaml_nodes.h"
#include "models/yaml_conversion.h"
#include "semver/version.h"
#include "support/logger.h"
#include "yaml/reader.h"

namespace tamso::models::testcases {

namespace {

constexpr std::string_view kTarget = "tamso_models::testcases";
constexpr std::string_view kHeaderHelp = "Test case files must start with 'tamso-testcase-file: v1'";

std::unexpected<Error> report(std::string_view message, SourceSpan span, const DiagnosticSource& source,
                              std::optional<std::string_view> help) {
  return std::unexpected(Error(render_report(message, span, source, help)));
}

}  // namespace

Result<std::unique_ptr<TestCaseDocument>> parse_test_case_file(const DiagnosticSource& source,
                                                               const std::vector<yaml::Node>& documents) {
  // Without a document there is no node whose span a report could label, so this failure is plain
  // text.
  if (documents.empty()) return fail("Contents was empty");
  if (documents.size() > 1) log::warn(kTarget, "Ignoring additional YAML document contents");
  const yaml::Node& root = documents.front();
  const SourceSpan root_span = span_of(root);
  if (!root.if_mapping()) {
    return report(fmt::format("Expected a YAML mapping but got {}", node_kind_name(root)), root_span, source, std::nullopt);
  }
  const auto header = mapping_scalar_text(root, "tamso-testcase-file");
  if (!header) return report("Expected a tamso test case file header", root_span, source, kHeaderHelp);
  const std::string& text = header->text;
  const SourceSpan header_span{header->span.start.index, header->span.end.index};
  if (!text.starts_with('v')) return report(fmt::format("'{}' is not a valid version", text), header_span, source, kHeaderHelp);
  // Drops the "v" checked above. Only the major number counts below: "v1.2" is read as "1.2" and
  // accepted, while "v2" has major 2 and is refused.
  const auto version = semver::parse_lenient(std::string_view(text).substr(1));
  if (!version) {
    return report(fmt::format("'{}' is not a valid version: {}", text, version.error().full()), header_span, source,
                  "Tamso testcase file versions must start with 'v' and be a semantic version number");
  }
  if (version->major != 1) {
    return report(fmt::format("'{}' is not a recognised version", text), header_span, source,
                  "Valid Tamso testcase file versions are: v1");
  }
  // The header goes on with its "v", because the document keeps it as written.
  return parse_v1(text, root, source);
}

Result<std::unique_ptr<TestCaseDocument>> load_test_case(const DiagnosticSource& source) {
  auto documents = yaml::read_documents(source.text());
  if (!documents) {
    // The range is empty and marks a point: reading that stopped at character 40 gives 40..40.
    const std::size_t at = documents.error().mark.index;
    return report(fmt::format("The file is not valid YAML: {}", documents.error().message), SourceSpan{at, at}, source,
                  std::nullopt);
  }
  // The node tree is local and ends with this call, so the document must hold copies, not pointers
  // into it.
  return parse_test_case_file(source, *documents);
}

}  // namespace tamso::models::testcases
