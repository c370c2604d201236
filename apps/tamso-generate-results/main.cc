/*
 * Hands the command-line words to generate_results_main and returns its status.
 */
#include "cli/parser.h"
#include "generate_results.h"

int main(int argc, char** argv) { return tamso::generate_results::generate_results_main(tamso::cli::arguments(argc, argv)); }
