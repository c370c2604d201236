#include <clocale>

#include "cli/parser.h"
#include "wizard/init_main.h"

#if defined(__SANITIZE_ADDRESS__)
// No library of tamso-init needs the slow unwinding of allocation stacks, and under it a key burst
// would be drawn slower than a person types.
extern "C" bool tamso_sanitizer_fast_unwind() { return true; }
#endif

int main(int argc, char** argv) {
  // Character type from the environment, as every program that reads or draws terminal text.
  std::setlocale(LC_CTYPE, "");
  return tamso::wizard::init_main(tamso::cli::arguments(argc, argv));
}
