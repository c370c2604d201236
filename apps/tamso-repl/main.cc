// tamso-repl: a line-editing shell over the verification engine.

#include "cli/parser.h"
#include "repl/repl.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words = tamso::cli::arguments(argc, argv);
  return tamso::repl::repl_main(words);
}
