#include <clocale>

#include "cli/parser.h"
#include "wizard/init_main.h"

int main(int argc, char** argv) {
  // Character type from the environment, as every program that reads or draws terminal text.
  std::setlocale(LC_CTYPE, "");
  return tamso::wizard::init_main(tamso::cli::arguments(argc, argv));
}
