// tamso-verify: runs test case files against a server.

#include "cli/parser.h"
#include "verifier_cli/startup.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words = tamso::cli::arguments(argc, argv);
  return tamso::verifier_cli::run_verifier(words);
}
