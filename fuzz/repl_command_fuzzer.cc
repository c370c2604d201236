// libFuzzer entry for the shell's command line: any text through the command parser, then the
// pieces a parsed line carries and the help or error text of a refused one.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "repl/repl_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamso::repl;
  auto parsed = parse_repl_line(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) {
    (void)parsed.error().status();
    return 0;
  }
  std::visit(
      [](const auto& command) {
        using Command = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<Command, command::Url>) (void)command.url.href();
        if constexpr (std::is_same_v<Command, command::TestFile>) (void)command.path.string();
      },
      *parsed);
  return 0;
}
