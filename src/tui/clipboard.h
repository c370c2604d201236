#pragma once
// The system clipboard through the command-line tools terminal programs use on Linux.

#include <chrono>
#include <string>
#include <vector>

#include "cli/environment.h"
#include "support/error.h"

namespace tamso::tui {

/// One clipboard program with the arguments that copy standard input and print the clipboard.
struct ClipboardTool {
  std::string name;
  std::string copy_path;
  std::vector<std::string> copy_args;
  std::string paste_path;
  std::vector<std::string> paste_args;
};

/// Sets and reads the clipboard with the first tool that works: wl-copy/wl-paste when
/// WAYLAND_DISPLAY is set, then xclip and xsel when DISPLAY is set, each found on PATH.
class Clipboard {
 public:
  /// The tools usable in `env`, in the order they are tried; an error naming what to install when
  /// there is none.
  static Result<Clipboard> detect(const cli::Environment& env = cli::process_environment());

  /// Puts `text` on the clipboard.
  Result<void> set(std::string_view text) const;
  /// The clipboard's text.
  Result<std::string> get() const;
  const std::vector<ClipboardTool>& tools() const { return tools_; }

 private:
  explicit Clipboard(std::vector<ClipboardTool> tools) : tools_(std::move(tools)) {}
  std::vector<ClipboardTool> tools_;
};

/// Runs `path` with `args`, feeding `input` to its standard input and, when `capture` is set,
/// collecting its standard output; standard error is discarded. A program still running after
/// `timeout` is killed and reported. The output is the collected text.
Result<std::string> run_tool(const std::string& path, const std::vector<std::string>& args, std::string_view input,
                             bool capture, std::chrono::milliseconds timeout);

}  // namespace tamso::tui
