/*
 * Turns a finished run's options and statistics into the usage event. Test file paths are reduced
 * to their extensions, so no file names enter the event. Each list passes through unless_empty, so
 * an absent field means there was nothing to list.
 */
#include "verifier_cli/usage.h"

#include <algorithm>
#include <filesystem>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "support/text.h"
#include "support/utf8.h"

namespace tamso::verifier_cli {

namespace {

// Replacement changes only invalid sequences, so equality shows that the bytes were valid.
bool valid_utf8(std::string_view bytes) { return utf8::lossy(bytes) == bytes; }

std::string lower_case(std::string_view text) {
  // The root locale keeps the result independent of the user's language settings.
  std::string lowered;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);
  return lowered;
}

std::optional<analytics::TextList> unless_empty(std::vector<std::string> list) {
  if (list.empty()) return std::nullopt;
  return list;
}

}  // namespace

std::vector<std::string> contract_source_types(std::span<const std::string> test_files) {
  std::vector<std::string> types;
  for (const auto& file : test_files) {
    const std::string extension = std::filesystem::path(file).extension().string();
    // Below 2 there is no extension or only a dot. For a.YAML, b.yaml and c.json the result is
    // yaml, json.
    if (extension.size() < 2 || !valid_utf8(extension)) continue;
    std::string type = lower_case(std::string_view(extension).substr(1));
    if (std::ranges::find(types, type) == types.end()) types.push_back(std::move(type));
  }
  return types;
}

analytics::TestExecuted test_executed_event(const Cli& cli, const verifier::VerificationStats& stats,
                                            std::vector<std::string> running_plugins) {
  // Lists the options given, not the one applied: --tags with --failed records both, though
  // choose_filter makes one filter.
  std::vector<std::string> filters;
  if (!cli.tags.empty()) filters.emplace_back("tags");
  if (!cli.operation.empty()) filters.emplace_back("operations");
  if (cli.failed) filters.emplace_back("failed");
  std::vector<std::string> arguments;
  if (cli.generate_fix_prompt) arguments.emplace_back("generate-fix-prompt");
  return analytics::TestExecuted{
      .contract_operation_count = static_cast<std::uint32_t>(stats.operations),
      .contract_source_types = unless_empty(contract_source_types(cli.test_files)),
      .contract_plugins = unless_empty(std::move(running_plugins)),
      .contract_status = stats.testcases_failed != 0 ? "failed" : "passed",
      .contract_filters_used = unless_empty(std::move(filters)),
      .contract_tamso_arguments = unless_empty(std::move(arguments)),
  };
}

}  // namespace tamso::verifier_cli
