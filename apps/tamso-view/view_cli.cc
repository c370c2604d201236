#include "view_cli.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "cli/parser.h"
#include "result_view/json_view.h"
#include "result_view/text_view.h"
#include "result_view/yaml_view.h"
#include "support/text.h"
#include "support/utf8.h"
#include "verifier/results_file.h"

namespace tamso::view_cli {

namespace {

void write(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// Messages quote the path and what the reader found in the file: neither may drive the terminal.
int error(std::string_view message) {
  write(stderr, fmt::format("ERROR: {}\n", text::escape_controls(message)));
  return 1;
}

}  // namespace

const cli::CommandSpec& command() {
  static const cli::CommandSpec spec{
      .name = "verifier-cli",
      .version = "0.0.13",
      .about = "Tamso Output Viewer",
      .long_about = "Tamso Test Case Verifier Output Viewer",
      .args = {{.id = "file",
                .kind = cli::ArgKind::Positional,
                .value_name = "FILE",
                .help = "Output file to dump to the console",
                .value_type = cli::ValueType::Path,
                .required = true},
               {.id = "json",
                .kind = cli::ArgKind::Flag,
                .long_name = "json",
                .help = "Output in JSON format",
                .conflicts_with = {"yaml"}},
               {.id = "yaml",
                .kind = cli::ArgKind::Flag,
                .long_name = "yaml",
                .help = "Output in YAML format",
                .conflicts_with = {"json"}}},
      .help_when_empty = true};
  return spec;
}

int view_main(const std::vector<std::string>& words) {
  auto matches = cli::parse(command(), words);
  if (!matches) {
    write(matches.error().to_stderr() ? stderr : stdout, matches.error().text);
    return matches.error().status();
  }
  const std::string typed = *matches->value("file");
  const std::string shown = utf8::lossy(typed);
  const std::filesystem::path path(typed);

  std::error_code status_error;
  const auto status = std::filesystem::status(path, status_error);
  if (status_error || !std::filesystem::exists(status)) return error(fmt::format("'{}' does not exist.", shown));
  if (!std::filesystem::is_regular_file(status)) return error(fmt::format("'{}' is not a file.", shown));

  auto output = verifier::read_results_file(path);
  if (!output) return error(fmt::format("Failed to read '{}': {:#}", shown, output.error()));

  // The JSON and YAML texts go out in pieces as they are written: held whole, they would cost
  // several times the file's size on top of the decoded record. Neither prints anything when it fails.
  const auto to_stdout = [](std::string_view piece) { write(stdout, piece); };
  if (matches->flag("json")) {
    result_view::write_json(*output, to_stdout);
    write(stdout, "\n");
  } else if (matches->flag("yaml")) {
    if (auto written = result_view::write_yaml(*output, to_stdout); !written) {
      return error(fmt::format("Failed to write results as YAML: {:#}", written.error()));
    }
    write(stdout, "\n");
  } else {
    // Strings print as their text, but a results file must not be able to drive the terminal.
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    result_view::render_text(*output, [terminal](std::string_view line) {
      write(stdout, terminal ? text::escape_controls(line, text::LineFeeds::Keep) : std::string(line));
    });
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace tamso::view_cli
