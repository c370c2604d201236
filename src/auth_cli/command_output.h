#pragma once
// Where the commands write: the result lines to standard output, notices and errors to standard
// error. The program hands in the process streams; tests hand in a recorder.

#include <string_view>

namespace tamso::auth_cli {

class CommandOutput {
 public:
  virtual ~CommandOutput() = default;
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
};

}  // namespace tamso::auth_cli
