// tamso-repl: a line-editing shell over the verification engine.

#include <langinfo.h>

#include <clocale>
#include <string_view>

#include "cli/parser.h"
#include "repl/repl.h"

int main(int argc, char** argv) {
  // The line editor measures and draws by the character type. Test case titles, typed lines and
  // the history are UTF-8, so a setting from the environment that is not (C or POSIX) gives way
  // to C.UTF-8.
  std::setlocale(LC_CTYPE, "");
  if (std::string_view(nl_langinfo(CODESET)) != "UTF-8") std::setlocale(LC_CTYPE, "C.UTF-8");
  const std::vector<std::string> words = tamso::cli::arguments(argc, argv);
  return tamso::repl::repl_main(words);
}
