#pragma once
// Whether a run will load a plug-in, known before the test case files are parsed, so that V8 can
// start on another thread meanwhile.

#include <string_view>

#include "config/settings.h"
#include "verifier_cli/cli.h"

namespace tamso::verifier_cli {

/// True when the text has a top-level `plugins` key whose value is not empty. A quick look at the
/// lines, not a parse: a file it misjudges only loses (or wastes) the head start.
bool names_plugins(std::string_view test_case_text);

/// True when the run will load a plug-in: default plug-ins in the settings, plug-ins on the command
/// line, or a test case file that names some. Unreadable files count as naming none.
bool run_loads_plugins(const Cli& cli, const config::Settings& settings);

}  // namespace tamso::verifier_cli
