#pragma once
// The login prompts: a label on standard error and a line typed at the terminal, echoed or
// masked; the tenant URL and the bearer token taken from the command line, the settings or a prompt.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth_cli/keys.h"
#include "config/settings.h"
#include "support/error.h"
#include "web/url.h"

namespace tamso::auth_cli {

/// The keys of one prompt. While it lives the terminal is in raw mode (no echo, no line editing,
/// no signal keys); destroying it restores the terminal as it was.
class KeySession : public ByteSource {};

/// The terminal the prompts talk to.
class PromptTerminal {
 public:
  virtual ~PromptTerminal() = default;
  /// True when standard error is a terminal (keys are read only then).
  virtual bool interactive() const = 0;
  /// Writes to standard error at once.
  virtual void write(std::string_view text) = 0;
  /// Opens the key source for one prompt and switches it to raw mode.
  virtual Result<std::unique_ptr<KeySession>> open_keys() = 0;
  /// Ctrl-C: raises the interrupt signal against the process. Returns only when the signal is
  /// ignored.
  virtual void interrupt() = 0;
};

inline constexpr std::string_view kUrlLabel = "Merovant URL";
inline constexpr std::string_view kTokenLabel = "Merovant token";

/// Writes `label` and ": ", then reads one line: echoed and trimmed of white space, or masked
/// (one "*" per character) and returned exactly as typed. Errors: "{label} cannot be empty" (also
/// when standard error is no terminal: nothing is read then), "Reached end of file",
/// "read interrupted", and the system's text when the terminal cannot be used.
Result<std::string> prompt_line(PromptTerminal& terminal, std::string_view label, bool masked);

/// The command line's URL, else [tenant].url ("invalid [tenant].url in config" when it does not
/// parse), else the URL prompt ("invalid URL entered" when the typed text does not parse).
Result<web::Url> prompt_tenant_url(PromptTerminal& terminal, const std::optional<web::Url>& given,
                                   const config::Settings& settings);

/// The command line's token (even empty), else a configured token that is not empty, else the
/// masked token prompt.
Result<std::string> prompt_bearer_token(PromptTerminal& terminal, const std::optional<std::string>& given,
                                        const std::optional<std::string>& configured);

/// The terminal of this process: standard error, keys from standard input when it is a terminal,
/// else from /dev/tty. A key session holds the terminal through the tui layer's inline terminal
/// session: signals and fatal errors that end the process restore the terminal first.
std::unique_ptr<PromptTerminal> make_process_terminal();

}  // namespace tamso::auth_cli
