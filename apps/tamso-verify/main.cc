// tamso-verify: runs test case files against a server.

#include "cli/parser.h"
#include "verifier_cli/startup.h"

#ifdef TAMSO_JEMALLOC_CONF
// jemalloc's settings (read once, at its start). One arena: the run is one thread that calls into
// plug-ins, and every further arena kept its own metadata and free pages. Freed pages go back to the
// system at once instead of after ten seconds: a run keeps freeing as it goes, and the pages it had
// freed but kept grew with the number of operations (about half of what 5,000 of them held).
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = TAMSO_JEMALLOC_CONF;
}
#endif

int main(int argc, char** argv) {
  const std::vector<std::string> words = tamso::cli::arguments(argc, argv);
  return tamso::verifier_cli::run_verifier(words);
}
