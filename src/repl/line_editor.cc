#include "repl/line_editor.h"

#include <histedit.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/utf8.h"

namespace tamso::repl {

namespace {

// Marks the characters of the prompt that take no room on the screen (its escape sequences).
constexpr wchar_t kInvisible = L'\1';
constexpr std::string_view kResetStyle = "\x1b[0m";

bool is_white_space(wchar_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// UTF-8 to code points and back through our codec: the editor's own conversions follow the
// character type, which cannot be trusted to be UTF-8.
std::wstring widen(std::string_view text) {
  const std::string valid = utf8::lossy(text);
  std::wstring wide;
  for (std::size_t i = 0; i < valid.size();) wide += static_cast<wchar_t>(utf8::next_valid(valid, i));
  return wide;
}

std::string narrow(const wchar_t* text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    const auto code = static_cast<char32_t>(text[i]);
    utf8::append(out, code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ? utf8::kReplacement : code);
  }
  return out;
}

// One byte of standard input: 1, 0 at its end, -1 on an error (errno tells).
int read_byte(unsigned char& byte) {
  while (true) {
    const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -1;
  }
}

}  // namespace

struct LineEditor::Handles {
  EditLine* editor = nullptr;
  HistoryW* history = nullptr;
  ~Handles() {
    if (editor != nullptr) el_end(editor);
    if (history != nullptr) history_wend(history);
  }
};

struct LineEditorAccess {
  static LineEditor* of(EditLine* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return static_cast<LineEditor*>(data);
  }
  static wchar_t* prompt(EditLine* editor) { return of(editor)->prompt_.data(); }
  static unsigned char interrupt(EditLine* editor, int) {
    of(editor)->interrupted_ = true;
    return CC_EOF;
  }
  // Ctrl-D: the end of input on an empty line, else the character under the cursor goes. The
  // editor's own binding draws "^D" first.
  static unsigned char delete_or_end(EditLine* editor, int) {
    const LineInfoW* line = el_wline(editor);
    if (line->buffer == line->lastchar) return CC_EOF;
    if (line->cursor == line->lastchar) return CC_ERROR;
    el_cursor(editor, 1);
    el_wdeletestr(editor, 1);
    return CC_REFRESH;
  }
  // Ctrl-W: back to the previous white space, as the key help says; the editor's own word
  // boundaries stop at "/" and ".".
  static unsigned char delete_word_before(EditLine* editor, int) {
    const LineInfoW* line = el_wline(editor);
    const wchar_t* start = line->cursor;
    while (start > line->buffer && is_white_space(start[-1])) --start;
    while (start > line->buffer && !is_white_space(start[-1])) --start;
    if (start == line->cursor) return CC_ERROR;
    el_wdeletestr(editor, static_cast<int>(line->cursor - start));
    return CC_REFRESH;
  }
  // Reads one UTF-8 character. The editor cannot write the style reset that ends the prompt (it
  // drops an invisible sequence with no visible character after it), so it is written here, once
  // the editor has drawn and waits for a key: typed text and everything after the REPL is plain.
  static int read_char(EditLine* editor, wchar_t* out) {
    LineEditor& self = *of(editor);
    if (self.terminal_) {
      std::fwrite(kResetStyle.data(), 1, kResetStyle.size(), stdout);
      std::fflush(stdout);
    }
    unsigned char lead = 0;
    const int got = read_byte(lead);
    if (got <= 0) {
      if (got < 0) self.read_error_ = errno;
      return got;
    }
    const std::size_t length = utf8::sequence_length(static_cast<char>(lead));
    std::string bytes(1, static_cast<char>(lead));
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char next = 0;
      if (read_byte(next) != 1) break;
      bytes += static_cast<char>(next);
      if (!utf8::is_continuation(static_cast<char>(next))) break;
    }
    const std::wstring wide = widen(bytes);
    *out = wide.empty() ? L'\uFFFD' : wide.front();
    return 1;
  }
};

Result<std::unique_ptr<LineEditor>> LineEditor::create() {
  std::unique_ptr<LineEditor> editor(new LineEditor());
  editor->handles_ = std::make_unique<Handles>();
  editor->terminal_ = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1;
  Handles& h = *editor->handles_;
  h.history = history_winit();
  h.editor = el_init("tamso-repl", stdin, stdout, stderr);
  if (h.history == nullptr || h.editor == nullptr) return fail("cannot start the line editor: {}", std::strerror(errno));
  HistEventW event;
  history_w(h.history, &event, H_SETSIZE, static_cast<int>(kHistoryLimit));
  history_w(h.history, &event, H_SETUNIQUE, 1);
  el_set(h.editor, EL_CLIENTDATA, editor.get());
  el_set(h.editor, EL_EDITOR, "emacs");
  el_wset(h.editor, EL_HIST, history_w, h.history);
  el_wset(h.editor, EL_PROMPT_ESC, &LineEditorAccess::prompt, kInvisible);
  el_wset(h.editor, EL_GETCFN, &LineEditorAccess::read_char);
  // Ctrl-C arrives as a character while a line is edited, so that it ends the loop cleanly.
  el_set(h.editor, EL_SETTY, "-d", "-isig", nullptr);
  el_set(h.editor, EL_ADDFN, "repl-interrupt", "End the REPL", &LineEditorAccess::interrupt);
  el_set(h.editor, EL_ADDFN, "repl-delete-or-end", "Delete the character under the cursor or end the input",
         &LineEditorAccess::delete_or_end);
  el_set(h.editor, EL_ADDFN, "repl-delete-word", "Delete back to white space", &LineEditorAccess::delete_word_before);
  el_set(h.editor, EL_BIND, "^C", "repl-interrupt", nullptr);
  el_set(h.editor, EL_BIND, "^D", "repl-delete-or-end", nullptr);
  el_set(h.editor, EL_BIND, "^R", "em-inc-search-prev", nullptr);
  el_set(h.editor, EL_BIND, "^W", "repl-delete-word", nullptr);
  el_set(h.editor, EL_BIND, "^U", "vi-kill-line-prev", nullptr);
  return editor;
}

LineEditor::~LineEditor() = default;

void LineEditor::sync_history() {
  HistEventW event;
  history_w(handles_->history, &event, H_CLEAR);
  for (const std::string& entry : history_.entries()) {
    history_w(handles_->history, &event, H_ENTER, widen(entry).c_str());
  }
}

ReadLine LineEditor::read_line(std::string_view prompt) {
  // Escape sequences are set apart so that the editor measures the prompt by its visible text.
  std::string marked;
  bool in_escape = false;
  for (char c : prompt) {
    if (c == '\x1b' && !in_escape) {
      marked += static_cast<char>(kInvisible);
      in_escape = true;
    }
    marked += c;
    if (in_escape && c == 'm') {
      marked += static_cast<char>(kInvisible);
      in_escape = false;
    }
  }
  prompt_ = widen(marked);
  interrupted_ = false;
  read_error_ = 0;
  int count = 0;
  const wchar_t* read = el_wgets(handles_->editor, &count);
  if (interrupted_) return ReadLine{ReadLine::Kind::Interrupted, {}, {}};
  if (read_error_ != 0) return ReadLine{ReadLine::Kind::Failed, {}, std::strerror(read_error_)};
  if (read == nullptr || count <= 0) return ReadLine{ReadLine::Kind::EndOfInput, {}, {}};
  std::string line = narrow(read, static_cast<std::size_t>(count));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (history_.add(line)) {
    HistEventW event;
    history_w(handles_->history, &event, H_ENTER, widen(line).c_str());
  }
  return ReadLine{ReadLine::Kind::Line, std::move(line), {}};
}

}  // namespace tamso::repl
