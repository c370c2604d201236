#pragma once
// A program run in its own tmux server at a fixed window size: keys go in with send-keys, the
// screen comes out with capture-pane. A wrapper shell records the terminal modes before and after
// the program and its exit status.

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tamso::testing {

class TmuxPane {
 public:
  /// Starts `program` with `args` and `env` in a scratch directory at `width` x `height`.
  TmuxPane(const std::string& program, std::vector<std::string> args, int width, int height,
           std::map<std::string, std::string> env = {});
  ~TmuxPane();
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  /// The visible screen, one line per row.
  std::string capture() const;
  /// Polls the screen until `text` shows (or, with `shown` false, is gone); false after `timeout`.
  bool wait_for(const std::string& text, bool shown = true, std::chrono::seconds timeout = std::chrono::seconds(15)) const;
  /// tmux send-keys arguments: key names such as "C-x", "Escape", or literal text with "-l".
  void send_keys(const std::vector<std::string>& keys) const;
  void resize(int width, int height) const;
  /// tmux's format expansion for the pane, such as "#{alternate_on}".
  std::string display(const std::string& format) const;
  /// Waits for the program to end; its exit status as the shell reports it, -1 on timeout.
  int wait_exit(std::chrono::seconds timeout = std::chrono::seconds(15)) const;
  /// The program's process id (a child of the pane's shell), 0 when not found.
  int program_pid() const;

  /// `stty -a` before the program started and after it ended.
  std::string modes_before() const { return read("stty.before"); }
  std::string modes_after() const { return read("stty.after"); }
  std::string stderr_text() const { return read("stderr.txt"); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::string tmux(const std::string& arguments) const;
  std::string read(const std::string& name) const;
  std::filesystem::path dir_;
};

}  // namespace tamso::testing
