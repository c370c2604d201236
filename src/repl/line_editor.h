#pragma once
// The line editor of tamso-repl over libedit: emacs key bindings, Ctrl-C read as an interruption
// rather than a signal, Ctrl-D on an empty line as the end of input, and the in-memory history
// (the newest 1000 lines) that the arrow keys and Ctrl-R walk. Prompt, input and history are UTF-8
// whatever the character type, which the editor works in.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "repl/history.h"
#include "support/error.h"

namespace tamso::repl {

struct ReadLine {
  enum class Kind : std::uint8_t { Line, EndOfInput, Interrupted, Failed };
  Kind kind = Kind::Line;
  std::string line;       ///< for Line, without its line feed
  std::string error;      ///< for Failed
};

class LineEditor {
 public:
  /// An editor on standard input and output; fails when libedit cannot start.
  static Result<std::unique_ptr<LineEditor>> create();
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  /// Shows `prompt` (which may hold escape sequences) and reads one line; a line read is added to
  /// the history under its rules.
  ReadLine read_line(std::string_view prompt);

  History& history() { return history_; }
  /// Hands the loaded entries to the editor's own history list.
  void sync_history();

 private:
  LineEditor() = default;
  struct Handles;
  std::unique_ptr<Handles> handles_;
  History history_;
  std::wstring prompt_;
  bool interrupted_ = false;
  /// errno of a failed read of standard input, 0 when none failed.
  int read_error_ = 0;
  /// Standard input and output are a terminal, so the editor draws and edits.
  bool terminal_ = false;

  friend struct LineEditorAccess;
};

}  // namespace tamso::repl
