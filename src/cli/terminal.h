#pragma once
// What the process can learn about its terminal: whether a stream is one, and how wide it is.

#include <cstddef>
#include <optional>

namespace tamso::cli {

/// File descriptors of the two standard output streams.
inline constexpr int kStdout = 1;
inline constexpr int kStderr = 2;

/// True when `fd` refers to a terminal.
bool is_terminal(int fd);

/// The column count of the terminal on `fd`; nothing when `fd` is no terminal or reports a size of 0.
std::optional<std::size_t> terminal_columns(int fd);

/// The column count of the terminal on `fd`, or `fallback` when it has none (80 for reports).
std::size_t terminal_columns_or(int fd, std::size_t fallback);

}  // namespace tamso::cli
