/*
 * Finds sibling programs in a directory, runs one at a time and words the result as a line of a
 * table. list_tools yields names in two forms: run_tool starts the raw one, while
 * name_column_width measures the shown one for listing_line. A failed run travels as a ready-made
 * message on the error side of std::expected, so listing_line can print it where the output would
 * stand.
 */
#include "release/tool_listing.h"

#include <sys/wait.h>

#include <algorithm>

#include <fmt/format.h>

#include "release/styled_text.h"
#include "support/os_error.h"
#include "support/subprocess.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::release {

namespace {

namespace fs = std::filesystem;

std::string run_failure(const ToolName& tool, int code, const fs::path& path) {
  const std::string error = os_error_text(code);
  return fmt::format("Failed to run command '{}': {} for {}", yellow(tool.name), red(error),
                     utf8::lossy(path.native()));
}

std::string time_limit_failure(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration<double>(limit).count();
  return fmt::format("Command did not finish within {} seconds", seconds);
}

}  // namespace

Result<std::vector<ToolName>> list_tools(const fs::path& home) {
  std::error_code error;
  fs::directory_iterator entries(home, error);
  if (error) return fail("{}", error.message());
  std::vector<ToolName> tools;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string raw = it->path().filename().native();
    const std::string name = utf8::lossy(raw);
    // The prefix is six bytes, which substr(6) below relies on: "tamso-repl" is shown as "repl",
    // while "tamso-repl.old" is skipped for its dot.
    if (!name.starts_with("tamso-") || name.find('.') != std::string::npos) continue;
    std::error_code status_error;
    if (!fs::is_regular_file(it->path(), status_error)) continue;
    tools.push_back({name.substr(6), raw});
  }
  // Different raw names can become equal once invalid bytes are replaced; such ties keep their
  // directory order.
  std::stable_sort(tools.begin(), tools.end(), [](const ToolName& a, const ToolName& b) { return a.name < b.name; });
  return tools;
}

std::expected<ToolRun, std::string> run_tool(const fs::path& home, const ToolName& tool,
                                             std::span<const std::string> args, bool capture,
                                             std::chrono::milliseconds time_limit) {
  // raw is the whole file name, prefix included, so nothing is added to it here.
  const fs::path path = home / tool.raw;
  // Its own process group, so a program that outlives its time limit is killed with its children.
  auto run = run_subprocess({.path = path.native(),
                             .args = {args.begin(), args.end()},
                             .output = capture ? ChildOutput::Capture : ChildOutput::Inherit,
                             .time_limit = time_limit,
                             .own_process_group = true});
  if (!run) {
    if (run.error().kind == SubprocessFailure::Kind::TimeLimit) return std::unexpected(time_limit_failure(time_limit));
    return std::unexpected(run_failure(tool, run.error().error, path));
  }
  // The program was started, but reading its output failed; a partial text is not returned.
  if (run->output_error) return std::unexpected(run_failure(tool, run->output_error.value(), path));
  return ToolRun{.status = run->wait_status, .output = utf8::lossy(run->output)};
}

std::size_t name_column_width(std::span<const ToolName> tools) {
  std::size_t width = 14;
  for (const auto& tool : tools) width = std::max(width, tool.name.size());
  return width;
}

// A name of 8 bytes in a width of 14 gets 6 spaces; one longer than the width gets none, as the
// min keeps the unsigned subtraction from wrapping.
std::string listing_line(std::string_view name, std::size_t width, const std::expected<ToolRun, std::string>& run) {
  // Padding counts bytes, as the width does.
  const std::string padded = std::string(name) + std::string(width - std::min(width, name.size()), ' ');
  if (!run) return fmt::format("   {}: {}\n", padded, run.error());
  if (run->status == 0) return fmt::format("   {}: {}\n", padded, text::trim_unicode(run->output));
  // status is the raw wait status, so an exit code such as 3 has to be taken out with WEXITSTATUS.
  const int code = WIFEXITED(run->status) ? WEXITSTATUS(run->status) : 1;
  return fmt::format("   {}: Command failed with exit code {}\n", padded, code);
}

fs::path versions_home() {
  std::error_code error;
  fs::path working = fs::current_path(error);
  if (error) working = ".";
  // read_symlink clears error on success, so an earlier current_path failure does not count
  // against it.
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (!error && executable.has_parent_path()) return executable.parent_path();
  return working;
}

}  // namespace tamso::release
