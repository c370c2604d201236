#include <clocale>
#include <cstdio>

#include "auth_cli/auth_cli_run.h"
#include "cli/parser.h"

namespace {

class StandardStreams final : public tamso::auth_cli::CommandOutput {
 public:
  void out(std::string_view text) override { write(stdout, text); }
  void err(std::string_view text) override { write(stderr, text); }

 private:
  static void write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Character type from the environment, as every program that reads or draws terminal text.
  std::setlocale(LC_CTYPE, "");
  StandardStreams streams;
  auto terminal = tamso::auth_cli::make_process_terminal();
  return tamso::auth_cli::auth_cli_run(tamso::cli::arguments(argc, argv), *terminal, streams);
}
