/*
 * Sets and reads the system clipboard by running command-line programs. Clipboard::detect looks at
 * the environment once and keeps a list of program paths with their arguments; set and get walk
 * that list in order and stop at the first run that succeeds. Both go through run_tool, which
 * turns a failed start, a timeout, a signal or a nonzero exit status into an Error. The list does
 * not change afterwards, so a tool that failed is tried again on the next call.
 */
#include "tui/clipboard.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "support/subprocess.h"
#include "support/text.h"

namespace tamso::tui {

namespace {

// Generous for a tool that only talks to the local display server.
constexpr std::chrono::milliseconds kToolTimeout{3000};

// Returns the first match in PATH order, or an empty string, which detect takes as not found. The
// S_ISREG test matters because access with X_OK also succeeds on a directory that may be searched.
std::string find_on_path(std::string_view name, const std::string& path_variable) {
  for (std::string_view dir : text::split(path_variable, ':')) {
    // Shells read an empty PATH entry as the current directory; here it is passed over.
    if (dir.empty()) continue;
    std::string candidate = std::string(dir) + "/" + std::string(name);
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

bool non_empty(const cli::Environment& env, std::string_view name) {
  const auto value = env(name);
  return value && !value->empty();
}

Error run_failure(const SubprocessFailure& failure, const std::string& path) {
  const char* reason = std::strerror(failure.error);
  switch (failure.kind) {
    case SubprocessFailure::Kind::Pipe: return Error(fmt::format("Failed to create a pipe: {}", reason));
    case SubprocessFailure::Kind::Spawn: return Error(fmt::format("Failed to start '{}': {}", path, reason));
    case SubprocessFailure::Kind::Wait: return Error(fmt::format("Failed to wait for '{}': {}", path, reason));
    // Leaves the switch for the message below, which has no use for an errno text.
    case SubprocessFailure::Kind::TimeLimit: break;
  }
  return Error(fmt::format("'{}' did not finish in time", path));
}

}  // namespace

Result<std::string> run_tool(const std::string& path, const std::vector<std::string>& args, std::string_view input,
                             bool capture, std::chrono::milliseconds timeout) {
  // Without capture standard output goes nowhere: xclip keeps serving the selection in the
  // background, and a pipe it holds open would never reach its end.
  auto run = run_subprocess({.path = path,
                             .args = args,
                             .input = input,
                             .output = capture ? ChildOutput::Capture : ChildOutput::Discard,
                             .errors = ChildOutput::Discard,
                             .time_limit = timeout});
  if (!run) return std::unexpected(run_failure(run.error(), path));
  const int status = run->wait_status;
  // The wait status is still encoded: WEXITSTATUS means something only once WIFEXITED holds, so
  // the signal case has to be ruled out first.
  if (!WIFEXITED(status)) return fail("'{}' was ended by signal {}", path, WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) return fail("'{}' failed with exit status {}", path, WEXITSTATUS(status));
  return std::move(run->output);
}

Result<Clipboard> Clipboard::detect(const cli::Environment& env) {
  const std::string path = env("PATH").value_or("");
  std::vector<ClipboardTool> candidates;
  if (non_empty(env, "WAYLAND_DISPLAY")) {
    // Copying and pasting are separate programs here, so the pair counts only when both are found;
    // xclip and xsel do both jobs with one binary.
    std::string copy = find_on_path("wl-copy", path), paste = find_on_path("wl-paste", path);
    if (!copy.empty() && !paste.empty()) candidates.push_back({"wl-copy", copy, {}, paste, {"--no-newline"}});
  }
  if (non_empty(env, "DISPLAY")) {
    if (std::string xclip = find_on_path("xclip", path); !xclip.empty())
      candidates.push_back(
          {"xclip", xclip, {"-selection", "clipboard", "-in"}, xclip, {"-selection", "clipboard", "-out"}});
    if (std::string xsel = find_on_path("xsel", path); !xsel.empty())
      candidates.push_back({"xsel", xsel, {"--clipboard", "--input"}, xsel, {"--clipboard", "--output"}});
  }
  if (candidates.empty()) {
    return fail(
        "No clipboard is available: install wl-clipboard under Wayland, or xclip or xsel under X11 (and make sure "
        "WAYLAND_DISPLAY or DISPLAY is set)");
  }
  return Clipboard(std::move(candidates));
}

Result<void> Clipboard::set(std::string_view text) const {
  std::optional<Error> last;
  for (const ClipboardTool& tool : tools_) {
    auto done = run_tool(tool.copy_path, tool.copy_args, text, false, kToolTimeout);
    if (done) return {};
    last = done.error();
  }
  // Reading last is valid because detect refuses an empty list, so the loop ran at least once. It
  // holds the error of the last tool tried; those of earlier tools are dropped.
  return std::unexpected(last->context("Failed to set the clipboard"));
}

Result<std::string> Clipboard::get() const {
  std::optional<Error> last;
  for (const ClipboardTool& tool : tools_) {
    auto text = run_tool(tool.paste_path, tool.paste_args, {}, true, kToolTimeout);
    if (text) return text;
    last = text.error();
  }
  return std::unexpected(last->context("Failed to read the clipboard"));
}

}  // namespace tamso::tui
