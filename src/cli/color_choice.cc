/*
 * Decides whether output is styled from environment variables and terminal facts that the caller
 * passes in, and holds a separate process-wide flag that starts off and that callers set and read
 * themselves.
 */
#include "cli/color_choice.h"

#include <atomic>

#include "cli/terminal.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::cli {

namespace {

std::atomic<bool> g_styling{false};

}  // namespace

StreamFacts probe_streams() { return {.stdout_terminal = is_terminal(kStdout), .stderr_terminal = is_terminal(kStderr)}; }

bool no_color_requested(const Environment& env) {
  const auto value = env("NO_COLOR");
  return value && !value->empty() && utf8::is_valid(*value);
}

bool colour_for_stream(bool stream_is_terminal, const Environment& env) {
  return stream_is_terminal && !no_color_requested(env);
}

bool clicolor_styling(const StreamFacts& streams, const Environment& env) {
  if (!streams.stdout_terminal || !streams.stderr_terminal) return false;
  const auto is_zero = [](const std::optional<std::string>& value) { return value && *value == "0"; };
  const auto force = env("CLICOLOR_FORCE");
  const bool forced = force && *force != "0";
  if (!forced && is_zero(env("CLICOLOR"))) return false;
  const auto no_color = env("NO_COLOR");
  // An empty NO_COLOR turns styling off here, whereas no_color_requested() treats the empty value
  // as unset.
  return !no_color || *no_color == "0";
}

// Relaxed order is enough because the flag guards no other data.
void set_styling_enabled(bool on) { g_styling.store(on, std::memory_order_relaxed); }
bool styling_enabled() { return g_styling.load(std::memory_order_relaxed); }

}  // namespace tamso::cli
