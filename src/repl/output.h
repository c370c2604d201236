#pragma once
// What tamso-repl writes itself: text on standard output, flushed at once so that it keeps its place
// among the log lines, and error texts in the error style (red), which the REPL writes whatever the
// output is.

#include <cstdio>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tamso::repl {

inline void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

/// `text` between ESC "[31m" and ESC "[0m".
inline std::string error_style(std::string_view text) { return fmt::format("\x1b[31m{}\x1b[0m", text); }

}  // namespace tamso::repl
