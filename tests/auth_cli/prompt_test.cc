// The prompts: key decoding, the line editing table, the prompt outcomes, and where the URL and the
// token come from.

#include "auth_cli/prompt.h"

#include <deque>

#include <gtest/gtest.h>

namespace tamso::auth_cli {
namespace {

// Bytes grouped as they arrive: the bytes of one group are "already waiting" after its first.
class ChunkedBytes final : public KeySession {
 public:
  // The log is borrowed and optional; when given, it must outlive this object, because the
  // destructor writes to it.
  explicit ChunkedBytes(std::vector<std::string> chunks, std::vector<std::string>* log = nullptr)
      : log_(log) {
    for (auto& chunk : chunks) chunks_.emplace_back(chunk.begin(), chunk.end());
  }
  // Stands for the terminal leaving raw mode, so the position of "restored" among the events shows
  // when the prompt let go of the session.
  ~ChunkedBytes() override {
    if (log_) log_->push_back("restored");
  }
  // Moves on to the next group once the current one is used up, like a read that waits for more
  // input. An empty optional means the end of input.
  Result<std::optional<unsigned char>> next() override {
    while (!chunks_.empty() && chunks_.front().empty()) chunks_.pop_front();
    if (chunks_.empty()) return std::optional<unsigned char>();
    return std::optional<unsigned char>(take());
  }
  // Does not look past the current group, even when another follows. That gap is how a lone Escape
  // key differs from the start of an escape sequence.
  std::optional<unsigned char> waiting() override {
    if (chunks_.empty() || chunks_.front().empty()) return std::nullopt;
    return take();
  }

 private:
  // The front group must not be empty; both callers check this first.
  unsigned char take() {
    unsigned char byte = chunks_.front().front();
    chunks_.front().pop_front();
    return byte;
  }
  std::deque<std::deque<unsigned char>> chunks_;
  std::vector<std::string>* log_;
};

// Records what the prompt writes and when the key session opens, closes and interrupts.
class FakeTerminal final : public PromptTerminal {
 public:
  bool is_terminal = true;
  std::vector<std::string> keys;  // chunks
  std::string screen;
  std::vector<std::string> events;
  // Copy of the screen at the moment raw mode starts, which shows whether anything was written
  // before it.
  std::optional<std::string> screen_when_raw;

  bool interactive() const override { return is_terminal; }
  void write(std::string_view text) override { screen += text; }
  // The session gets its own copy of the keys but a pointer to this terminal's events, so it must
  // not outlive the terminal.
  Result<std::unique_ptr<KeySession>> open_keys() override {
    events.push_back("raw");
    screen_when_raw = screen;
    return std::make_unique<ChunkedBytes>(keys, &events);
  }
  // Records the call and returns, as a real interrupt does when the signal is ignored.
  void interrupt() override { events.push_back("interrupt"); }
};

// Collects keys until read_key reports the end of input, so an incomplete sequence has to end in a
// key or in nothing and cannot block.
std::vector<Key> keys_of(std::vector<std::string> chunks) {
  ChunkedBytes bytes(std::move(chunks));
  std::vector<Key> keys;
  while (auto key = read_key(bytes).value()) keys.push_back(*key);
  return keys;
}

// Carriage return and line feed each give Enter, and byte 0x04 is an ordinary character, not the
// end of input. An escape sequence is swallowed whole if its bytes are already waiting; if "[A"
// arrives later, Escape is ignored by itself and "[" and "A" count as typed. The bytes of a UTF-8
// character, in contrast, are joined even when they arrive separately.
TEST(Keys, BytesDecodeToKeys) {
  const Key ignored{KeyKind::Ignored, {}};
  const struct {
    std::vector<std::string> chunks;
    std::vector<Key> keys;
  } cases[] = {
      {{"a\r\n"}, {{KeyKind::Char, "a"}, {KeyKind::Enter, {}}, {KeyKind::Enter, {}}}},
      {{"\x7f\x08"}, {{KeyKind::Backspace, {}}, {KeyKind::Backspace, {}}}},
      {{"\x03", "\x04"}, {{KeyKind::Interrupt, {}}, {KeyKind::Char, "\x04"}}},
      {{std::string("\0\x1c\x1f", 3)},
       {{KeyKind::Char, std::string(1, '\0')}, {KeyKind::Char, "\x1c"}, {KeyKind::Char, "\x1f"}}},  // as typed
      {{"\x1bx\x1b\r"}, {ignored, ignored}},  // Alt keys, Alt-Enter included
      {{"\t\x01\x05"}, {ignored, ignored, ignored}},
      {{"\x1b[D", "x"}, {ignored, {KeyKind::Char, "x"}}},
      {{"\x1b[3~x"}, {ignored, {KeyKind::Char, "x"}}},   // a whole CSI sequence, then the next key
      {{"\x1bOH"}, {ignored}},                           // SS3 Home
      {{"\x1b", "[A"}, {ignored, {KeyKind::Char, "["}, {KeyKind::Char, "A"}}},  // a lone Escape key
      {{"\xc3", "\xa9"}, {{KeyKind::Char, "\xc3\xa9"}}},  // é whose bytes come one by one
      {{"\xe4\xb8\xad"}, {{KeyKind::Char, "\xe4\xb8\xad"}}},
      {{"\xc3(", "z"}, {{KeyKind::Char, "("}, {KeyKind::Char, "z"}}},  // malformed character: the lead byte dropped
      {{"\xa9"}, {ignored}},                               // a stray continuation byte
  };
  for (const auto& c : cases) EXPECT_EQ(keys_of(c.chunks), c.keys) << ::testing::PrintToString(c.chunks);
}

// Backspace removes one character but moves back by the columns it took on screen: a wide
// character takes 2 when shown and 1 when masked, since it was echoed as a single asterisk. On an
// empty line it echoes nothing.
TEST(Keys, LineEditorEchoesAndErasesByWidth) {
  const struct {
    bool masked;
    std::vector<Key> keys;
    std::string echo;
    std::string line;
  } cases[] = {
      {true, {{KeyKind::Char, "a"}, {KeyKind::Char, "b"}, {KeyKind::Backspace, {}}, {KeyKind::Char, "c"}},
       "**\x1b[1D\x1b[0K*", "ac"},
      {false, {{KeyKind::Char, "a"}, {KeyKind::Backspace, {}}}, "a\x1b[1D\x1b[0K", ""},
      {false, {{KeyKind::Char, "\xe4\xb8\xad"}, {KeyKind::Backspace, {}}}, "\xe4\xb8\xad\x1b[2D\x1b[0K", ""},
      {true, {{KeyKind::Char, "\xe4\xb8\xad"}, {KeyKind::Backspace, {}}}, "*\x1b[1D\x1b[0K", ""},
      {false, {{KeyKind::Char, "\x04"}, {KeyKind::Backspace, {}}}, "\x04", ""},  // width 0: nothing to erase
      {false, {{KeyKind::Backspace, {}}, {KeyKind::Ignored, {}}}, "", ""},
  };
  for (const auto& c : cases) {
    LineEditor editor(c.masked);
    std::string echo;
    // The echo is joined over all keys, while the editor keeps the real text, so a masked line
    // shows asterisks and still returns what was typed.
    for (const auto& key : c.keys) echo += editor.apply(key);
    EXPECT_EQ(echo, c.echo);
    EXPECT_EQ(editor.text(), c.line);
  }
}

// Masked input is returned as typed, while plain input loses surrounding white space, the
// ideographic space U+3000 included. In the first case the arrow key is ignored and the five
// characters left give five asterisks. Input that ends before Enter is an error, and the "ab"
// typed so far is dropped. Without a terminal the label is written, but no key is read and the
// line counts as empty.
TEST(Prompt, OutcomesOfALine) {
  const struct {
    const char* name;
    bool masked;
    bool interactive;
    std::vector<std::string> keys;
    std::string result;  // the line, or "error: ..." for a failure
    std::string screen;
  } cases[] = {
      {"masked keeps spaces", true, true, {" a\x1b[D b \r"}, " a b ", "Merovant token: *****\n"},
      {"plain trims", false, true, {"  https://x.example \u3000\n"}, "https://x.example",
       "Merovant token:   https://x.example \u3000\n"},
      {"only spaces", false, true, {"   \r"}, "error: Merovant token cannot be empty", "Merovant token:    \n"},
      {"nothing typed", true, true, {"\r"}, "error: Merovant token cannot be empty", "Merovant token: \n"},
      {"end of input", true, true, {"ab"}, "error: Reached end of file", "Merovant token: **\n"},
      {"no terminal", false, false, {"typed\r"}, "error: Merovant token cannot be empty", "Merovant token: "},
  };
  for (const auto& c : cases) {
    FakeTerminal terminal;
    terminal.is_terminal = c.interactive;
    terminal.keys = c.keys;
    auto line = prompt_line(terminal, kTokenLabel, c.masked);
    EXPECT_EQ(line ? *line : "error: " + line.error().full(), c.result) << c.name;
    EXPECT_EQ(terminal.screen, c.screen) << c.name;
    // Raw mode covers the whole line and ends with it; nothing at all without a terminal.
    const std::vector<std::string> events =
        c.interactive ? std::vector<std::string>{"raw", "restored"} : std::vector<std::string>{};
    EXPECT_EQ(terminal.events, events) << c.name;
    // Keys typed as soon as the label shows must not be echoed by the terminal.
    if (c.interactive) EXPECT_EQ(terminal.screen_when_raw, "") << c.name << ": raw mode before the label";
  }
}

TEST(Prompt, CtrlCRestoresTheTerminalBeforeTheInterrupt) {
  FakeTerminal terminal;
  // The "z" and Enter after Ctrl-C must go unread: the screen below shows two asterisks, not
  // three.
  terminal.keys = {"ab\x03z\r"};
  auto line = prompt_line(terminal, kTokenLabel, true);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().full(), "read interrupted");  // the signal was ignored, so the prompt returns
  // The order matters because the interrupt normally ends the process, and a terminal still in raw
  // mode would then stay that way for the shell.
  EXPECT_EQ(terminal.events, (std::vector<std::string>{"raw", "restored", "interrupt"}));
  EXPECT_EQ(terminal.screen, "Merovant token: **\n");  // the error goes on a line of its own
}

// The first source that is present decides, even when its value is bad: an invalid or empty
// setting is an error and does not lead to a prompt. What is typed must be a full URL as well, so
// a host alone is refused, with a message that names the prompt as the source.
TEST(Prompt, TenantUrlComesFromTheCommandLineTheSettingsOrThePrompt) {
  const struct {
    const char* name;
    std::optional<std::string> given;
    std::optional<std::string> configured;
    std::string typed;
    std::string result;
    bool prompted;
  } cases[] = {
      {"command line wins", "https://given.example", "not a url", "", "https://given.example/", false},
      {"settings", std::nullopt, "https://configured.example/t", "", "https://configured.example/t", false},
      {"bad setting, no prompt", std::nullopt, "acme.example", "https://typed.example\r",
       "error: invalid [tenant].url in config: relative URL without a base", false},
      {"empty setting", std::nullopt, "", "https://typed.example\r",
       "error: invalid [tenant].url in config: relative URL without a base", false},
      {"typed", std::nullopt, std::nullopt, " ftp://typed.example \r", "ftp://typed.example/", true},
      {"typed host only", std::nullopt, std::nullopt, "typed.example\r",
       "error: invalid URL entered: relative URL without a base", true},
  };
  for (const auto& c : cases) {
    FakeTerminal terminal;
    terminal.keys = {c.typed};
    config::Settings settings;
    // Without a configured value the settings have no tenant at all, which is the case that leads
    // to the prompt.
    if (c.configured) settings.tenant = config::Tenant{c.configured, std::nullopt};
    std::optional<web::Url> given;
    if (c.given) given = web::Url::parse(*c.given).value();
    auto url = prompt_tenant_url(terminal, given, settings);
    EXPECT_EQ(url ? url->href() : "error: " + url.error().full(), c.result) << c.name;
    // The label on the screen is the evidence that the user was asked.
    EXPECT_EQ(terminal.screen.starts_with("Merovant URL: "), c.prompted) << c.name;
  }
}

// An empty token on the command line counts as given and is returned as it is, but an empty
// configured one is passed over and the prompt follows. This differs from the tenant URL, where an
// empty setting is an error.
TEST(Prompt, BearerTokenComesFromTheCommandLineTheSettingsOrThePrompt) {
  const struct {
    std::optional<std::string> given;
    std::optional<std::string> configured;
    std::string result;
    bool prompted;
  } cases[] = {
      {"", "configured", "", false},
      {" given ", std::nullopt, " given ", false},
      {std::nullopt, "configured", "configured", false},
      {std::nullopt, "", "typed", true},
      {std::nullopt, std::nullopt, "typed", true},
  };
  for (const auto& c : cases) {
    FakeTerminal terminal;
    // Keys are ready in every case, so a prompt that should not have happened shows up as "typed"
    // or as text on the screen instead of an end-of-input error.
    terminal.keys = {"typed\r"};
    auto token = prompt_bearer_token(terminal, c.given, c.configured);
    ASSERT_TRUE(token);
    EXPECT_EQ(*token, c.result);
    EXPECT_EQ(!terminal.screen.empty(), c.prompted) << c.result;
  }
}

}  // namespace
}  // namespace tamso::auth_cli
