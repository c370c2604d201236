#include "repl/line_editor.h"

#include <histedit.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tamso::repl {

namespace {
// Marks the bytes of the prompt that take no room on the screen (its escape sequences).
constexpr char kInvisible = '\1';
}  // namespace

struct LineEditor::Handles {
  EditLine* editor = nullptr;
  ::History* history = nullptr;
  ~Handles() {
    if (editor != nullptr) el_end(editor);
    if (history != nullptr) history_end(history);
  }
};

struct LineEditorAccess {
  static LineEditor* of(EditLine* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return static_cast<LineEditor*>(data);
  }
  static char* prompt(EditLine* editor) { return of(editor)->prompt_.data(); }
  static unsigned char interrupt(EditLine* editor, int) {
    of(editor)->interrupted_ = true;
    return CC_EOF;
  }
};

Result<std::unique_ptr<LineEditor>> LineEditor::create() {
  std::unique_ptr<LineEditor> editor(new LineEditor());
  editor->handles_ = std::make_unique<Handles>();
  Handles& h = *editor->handles_;
  h.history = history_init();
  h.editor = el_init("tamso-repl", stdin, stdout, stderr);
  if (h.history == nullptr || h.editor == nullptr) return fail("cannot start the line editor: {}", std::strerror(errno));
  HistEvent event;
  ::history(h.history, &event, H_SETSIZE, static_cast<int>(kHistoryLimit));
  ::history(h.history, &event, H_SETUNIQUE, 1);
  el_set(h.editor, EL_CLIENTDATA, editor.get());
  el_set(h.editor, EL_EDITOR, "emacs");
  el_set(h.editor, EL_HIST, ::history, h.history);
  el_set(h.editor, EL_PROMPT_ESC, &LineEditorAccess::prompt, kInvisible);
  // Ctrl-C arrives as a character while a line is edited, so that it ends the loop cleanly.
  el_set(h.editor, EL_SETTY, "-d", "-isig", nullptr);
  el_set(h.editor, EL_ADDFN, "repl-interrupt", "End the REPL", &LineEditorAccess::interrupt);
  el_set(h.editor, EL_BIND, "^C", "repl-interrupt", nullptr);
  el_set(h.editor, EL_BIND, "^R", "em-inc-search-prev", nullptr);
  el_set(h.editor, EL_BIND, "^W", "ed-delete-prev-word", nullptr);
  el_set(h.editor, EL_BIND, "^U", "vi-kill-line-prev", nullptr);
  return editor;
}

LineEditor::~LineEditor() = default;

void LineEditor::sync_history() {
  HistEvent event;
  ::history(handles_->history, &event, H_CLEAR);
  for (const std::string& entry : history_.entries()) ::history(handles_->history, &event, H_ENTER, entry.c_str());
}

ReadLine LineEditor::read_line(std::string_view prompt) {
  // Escape sequences are set apart so that the editor measures the prompt by its visible text.
  prompt_.clear();
  bool in_escape = false;
  for (char c : prompt) {
    if (c == '\x1b' && !in_escape) {
      prompt_ += kInvisible;
      in_escape = true;
    }
    prompt_ += c;
    if (in_escape && c == 'm') {
      prompt_ += kInvisible;
      in_escape = false;
    }
  }
  interrupted_ = false;
  int count = 0;
  errno = 0;
  const char* read = el_gets(handles_->editor, &count);
  if (interrupted_) return ReadLine{ReadLine::Kind::Interrupted, {}, {}};
  if (count < 0) return ReadLine{ReadLine::Kind::Failed, {}, std::strerror(errno)};
  if (read == nullptr || count == 0) return ReadLine{ReadLine::Kind::EndOfInput, {}, {}};
  std::string line(read, static_cast<std::size_t>(count));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (history_.add(line)) {
    HistEvent event;
    ::history(handles_->history, &event, H_ENTER, line.c_str());
  }
  return ReadLine{ReadLine::Kind::Line, std::move(line), {}};
}

}  // namespace tamso::repl
