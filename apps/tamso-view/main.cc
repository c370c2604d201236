/*
 * Hands the command-line words to view_main and returns its status.
 */
#include "cli/parser.h"
#include "view_cli.h"

int main(int argc, char** argv) { return tamso::view_cli::view_main(tamso::cli::arguments(argc, argv)); }
