#pragma once
// tamso-repl started under a pseudo-terminal in a scratch world: HOME and XDG_CONFIG_HOME in a
// temporary folder, a settings file whose endpoints are all on 127.0.0.1, a session for the
// hosted-service stand-in kept in the project's token store, and the C operations plug-ins
// installed in a plug-in folder.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "auth/hosted_service.h"
#include "auth/temp_dir.h"
#include "verify_program/program_fixture.h"

namespace tamso::repl::testing {

/// How often `part` occurs in `text`, without overlaps.
std::size_t count_of(const std::string& text, const std::string& part);
/// The contents of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

/// The style sequence that opens every prompt.
inline const std::string kPromptStyle = "\x1b[1;94m";

/// A program on the child side of a pseudo-terminal (120 columns); killed when still running at
/// destruction.
class PtyProcess {
 public:
  PtyProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::filesystem::path& cwd);
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  /// Writes bytes as if typed.
  void type(std::string_view bytes);
  /// Reads until the output holds `text` at least `occurrences` times; false after `timeout`.
  bool wait_for(const std::string& text, std::size_t occurrences = 1,
                std::chrono::seconds timeout = std::chrono::seconds(60));
  /// Waits for the first prompt.
  bool wait_prompt() { return wait_for(kPromptStyle, 1); }
  /// Types `line` and Enter, then waits for the next prompt (the editor is reading again).
  bool enter(const std::string& line);
  /// Reads to the end of output and gives the exit status (128 + signal for a signal).
  int wait_exit(std::chrono::seconds timeout = std::chrono::seconds(60));
  /// Everything read so far, with carriage returns removed.
  std::string output() const;

 private:
  bool read_some(std::chrono::milliseconds timeout);
  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  int status_ = -1;
};

/// A value of ReplWorld::environment that removes the variable.
inline const std::string kUnset = "<unset>";

/// The scratch world of the REPL tests.
class ReplWorld {
 public:
  ReplWorld();

  const std::filesystem::path& dir_path() const { return dir_.path(); }
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path xdg() const { return dir_ / "xdg"; }
  std::filesystem::path work() const { return dir_ / "work"; }
  std::filesystem::path plugins() const { return dir_ / "plugins"; }
  std::filesystem::path history() const { return home() / ".tamso" / "repl.history"; }

  /// The settings file in XDG_CONFIG_HOME: token store, metrics, plug-in folder, the tenant and `extra`.
  void write_settings(const std::string& extra = "") const;
  /// Stores a valid session for the stand-in tenant in the token store.
  void store_session() const;
  /// Writes `text` to `name` under the working directory.
  std::filesystem::path write(const std::string& name, const std::string& text) const;
  /// Installs a built C plug-in ("http_ops") as "{name}.plugin" in the plug-in folder.
  void install_plugin(const std::string& fixture, const std::string& name) const;
  /// The demo API, started on first use.
  const std::string& api_url();

  /// The program's environment: HOME, XDG_CONFIG_HOME, PATH, TERM, NO_COLOR=1, then `extra`
  /// (the value kUnset removes the variable).
  std::map<std::string, std::string> environment(const std::map<std::string, std::string>& extra = {}) const;

  /// tamso-repl under a pseudo-terminal in the working directory.
  std::unique_ptr<PtyProcess> start(const std::vector<std::string>& args = {},
                                    const std::map<std::string, std::string>& env = {}) const;
  /// tamso-repl reading `input` through a pipe.
  verify_program::testing::ProcessResult run_piped(const std::string& input,
                                                   const std::map<std::string, std::string>& env = {}) const;
  /// tamso-repl with standard input opened on `input` (which need not be a file).
  verify_program::testing::ProcessResult run_reading(const std::filesystem::path& input,
                                                     const std::map<std::string, std::string>& env = {}) const;

 private:
  auth::testing::TempDir dir_;
  auth::testing::HostedService service_;
  std::unique_ptr<verify_program::testing::ChildServer> api_;
};

}  // namespace tamso::repl::testing
