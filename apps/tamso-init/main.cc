#include "cli/parser.h"
#include "wizard/init_main.h"

int main(int argc, char** argv) { return tamso::wizard::init_main(tamso::cli::arguments(argc, argv)); }
