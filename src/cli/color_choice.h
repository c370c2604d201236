#pragma once
// When styled text is written. The programs follow different rules (the verifier's CLICOLOR
// convention, the loggers' NO_COLOR rule, always-on styling in the REPL and the release tools), so each
// rule is a function of the facts it needs, and the verifier's decision is kept in one process-wide
// switch that its report code reads.

#include "cli/environment.h"

namespace tamso::cli {

/// Whether each standard output stream is a terminal, taken once at start-up.
struct StreamFacts {
  bool stdout_terminal = false;
  bool stderr_terminal = false;
};

/// The facts of this process's standard output and standard error.
StreamFacts probe_streams();

/// True when NO_COLOR is set to a non-empty value. A value that is not valid UTF-8 counts as unset.
bool no_color_requested(const Environment& env);

/// Colour on a stream under the NO_COLOR rule: the stream is a terminal and NO_COLOR is unset or empty.
bool colour_for_stream(bool stream_is_terminal, const Environment& env);

/// The CLICOLOR rule: styling only when all of these hold: standard output and standard error are
/// terminals; CLICOLOR_FORCE is set to a value other than "0", or else CLICOLOR is unset or set to a
/// value other than "0"; NO_COLOR is unset or set to exactly "0".
bool clicolor_styling(const StreamFacts& streams, const Environment& env);

/// The process-wide styling switch; off until a program turns it on.
void set_styling_enabled(bool on);
bool styling_enabled();

}  // namespace tamso::cli
