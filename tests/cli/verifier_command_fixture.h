#pragma once
// The verifier's option table, declared the way the program declares it, to show that the parser
// expresses every rule of it. The value checks that belong to the program (URL parsing, plug-in
// values) are small stand-ins with the same messages for the inputs the tests use.

#include "cli/command.h"

namespace tamso::cli::testing {

/// The "verifier-cli" command: thirteen options, about text, version, help on an empty command line.
CommandSpec verifier_command();

}  // namespace tamso::cli::testing
