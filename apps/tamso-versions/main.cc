// tamso-versions: runs every "tamso-*" program beside it with --version and prints one aligned
// line per program.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "release/release_args.h"
#include "release/tool_listing.h"

namespace {

// Long enough for any program's --version; a program that hangs must not hold up the listing.
constexpr std::chrono::seconds kToolTimeLimit{5};

bool write(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tamso::release;
  const std::vector<std::string> args(argv, argv + argc);
  const ReleaseTexts texts{"Displays the versions of the Brenk testing CLI tools", "Usage: brenk versions", true};
  switch (check_release_args(args, texts)) {
    case ArgsOutcome::Help: return write(stdout, release_help(texts)) ? 0 : 1;
    case ArgsOutcome::Version: return write(stdout, std::string(kReleaseVersion) + "\n") ? 0 : 1;
    case ArgsOutcome::Rejected: write(stderr, std::string(kVersionsRejection) + "\n"); return 1;
    case ArgsOutcome::Continue: break;
  }
  const auto home = versions_home();
  auto tools = list_tools(home);
  if (!tools) {
    write(stderr, fmt::format("Failed to read Tamso home directory: {}\n", tools.error().full()));
    return 1;
  }
  const std::size_t width = name_column_width(*tools);
  const std::vector<std::string> version_args{"--version"};
  for (const auto& tool : *tools) {
    const auto run = run_tool(home, tool, version_args, true, kToolTimeLimit);
    if (!write(stdout, listing_line(tool.name, width, run))) return 1;
  }
  return 0;
}
