#include "auth_cli/prompt.h"

#include "support/text.h"
#include "support/try.h"

namespace tamso::auth_cli {

namespace {

Error empty_line(std::string_view label) { return Error(fmt::format("{} cannot be empty", label)); }

// Reads keys until Enter. The terminal goes into raw mode before the label is shown and stays so
// for the whole line: keys typed as soon as the label appears are never echoed by the terminal.
// Every way out ends the prompt's line, so that an error is reported on a line of its own.
Result<std::string> read_line(PromptTerminal& terminal, std::string_view label, bool masked) {
  auto opened = terminal.open_keys();
  terminal.write(fmt::format("{}: ", label));
  if (!opened) {
    terminal.write("\n");
    return std::unexpected(std::move(opened.error()));
  }
  std::unique_ptr<KeySession> keys = std::move(*opened);
  LineEditor editor(masked);
  while (true) {
    auto key = read_key(*keys);
    if (!key || !*key) {
      keys.reset();
      terminal.write("\n");
      if (!key) return std::unexpected(std::move(key.error()));
      return fail("Reached end of file");
    }
    if ((*key)->kind == KeyKind::Enter) {
      terminal.write("\n");
      return editor.text();
    }
    if ((*key)->kind == KeyKind::Interrupt) {
      keys.reset();  // the terminal is restored before the signal ends the process
      terminal.write("\n");
      terminal.interrupt();
      return fail("read interrupted");
    }
    if (std::string echo = editor.apply(**key); !echo.empty()) terminal.write(echo);
  }
}

}  // namespace

Result<std::string> prompt_line(PromptTerminal& terminal, std::string_view label, bool masked) {
  if (!terminal.interactive()) {
    terminal.write(fmt::format("{}: ", label));
    return std::unexpected(empty_line(label));
  }
  std::string line = TRY(read_line(terminal, label, masked));
  if (!masked) line = std::string(text::trim_unicode(line));
  if (line.empty()) return std::unexpected(empty_line(label));
  return line;
}

Result<web::Url> prompt_tenant_url(PromptTerminal& terminal, const std::optional<web::Url>& given,
                                   const config::Settings& settings) {
  if (given) return *given;
  if (settings.tenant && settings.tenant->url) {
    auto url = web::Url::parse(*settings.tenant->url);
    if (!url) return std::unexpected(Error("invalid [tenant].url in config", url.error()));
    return std::move(*url);
  }
  std::string typed = TRY(prompt_line(terminal, kUrlLabel, false));
  auto url = web::Url::parse(typed);
  if (!url) return std::unexpected(Error("invalid URL entered", url.error()));
  return std::move(*url);
}

Result<std::string> prompt_bearer_token(PromptTerminal& terminal, const std::optional<std::string>& given,
                                        const std::optional<std::string>& configured) {
  if (given) return *given;
  if (configured && !configured->empty()) return *configured;
  return prompt_line(terminal, kTokenLabel, true);
}

}  // namespace tamso::auth_cli
