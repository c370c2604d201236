/*
 * Hands the command-line words to plugin_cli_main and returns its status.
 */
#include "cli/parser.h"
#include "plugin_cli.h"

int main(int argc, char** argv) { return tamso::plugin_cli::plugin_cli_main(tamso::cli::arguments(argc, argv)); }
