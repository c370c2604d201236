#pragma once
// A scratch world for tamso-auth runs: HOME and XDG_CONFIG_HOME in a temporary folder, a working
// directory, the hosted-service stand-in, and the program run with pipes or on a pseudo-terminal.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "auth/child_process.h"
#include "auth/hosted_service.h"
#include "auth/temp_dir.h"
#include "auth/token_store.h"

namespace tamso::auth_cli::testing {

using auth::testing::ProcessResult;

/// tamso-auth on a pseudo-terminal: keys in, screen out.
class PtyRun {
 public:
  struct Options {
    bool stdin_from_pipe = false;   ///< standard input is an empty pipe instead of the terminal
    bool stderr_to_file = false;    ///< standard error goes to a file instead of the terminal
    bool ignore_interrupt = false;  ///< the program starts with SIGINT ignored, as under nohup
  };
  PtyRun(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
         const std::filesystem::path& cwd, Options options);
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;
  ~PtyRun();

  /// Types `keys` at the terminal.
  void type(std::string_view keys);
  /// Reads the screen until it contains `text`; false after 10 seconds.
  bool wait_for(std::string_view text);
  /// Everything the program wrote to the terminal so far.
  const std::string& screen() const { return screen_; }
  /// The terminal's settings as `stty -a` shows them, now and before the program started.
  std::string stty() const;
  const std::string& stty_before() const { return stty_before_; }
  void signal(int signal) const;
  /// Waits for the program (10 s at most, then kills it) and reads the rest of the screen.
  int finish();
  /// Standard error, when it went to a file.
  std::string stderr_text() const;

 private:
  void read_available(int timeout_ms);

  int master_ = -1;
  int slave_ = -1;
  std::string slave_name_;
  std::string stty_before_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string screen_;
  auth::testing::TempDir streams_;
};

class AuthWorld {
 public:
  AuthWorld();

  auth::testing::HostedService& service() { return service_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path work() const { return dir_ / "work"; }
  /// The default store under XDG_CONFIG_HOME.
  std::filesystem::path store_path() const { return dir_ / "xdg/tamso/auth.tok"; }

  /// Writes the user's settings file (~/.tamso/tamso.config.toml): local endpoints and `extra`.
  void write_user_settings(const std::string& extra = "") const;
  /// Writes tamso.config.toml in the working directory.
  void write_work_settings(const std::string& text) const;

  /// HOME, XDG_CONFIG_HOME, PATH, TZ and `extra`.
  std::map<std::string, std::string> env(const std::map<std::string, std::string>& extra = {}) const;

  /// Runs tamso-auth with `args` in the working directory, standard input empty.
  ProcessResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra_env = {}) const;
  /// Starts tamso-auth on a pseudo-terminal.
  std::unique_ptr<PtyRun> run_on_terminal(const std::vector<std::string>& args,
                                          const std::map<std::string, std::string>& extra_env = {},
                                          PtyRun::Options options = {}) const;

  /// A session stored by a real login through the library against `service`.
  void login_through_library(auth::testing::HostedService& service, const std::string& api_token = "api-token") const;
  /// The store's entries (none when there is no store).
  std::optional<auth::TokenStoreEntries> stored() const;

 private:
  auth::testing::TempDir dir_;
  auth::testing::HostedService service_;
};

std::string read_file(const std::filesystem::path& path);

/// "YYYY-MM-DD hh:mm:ss" of `seconds` in UTC: the program's expiry text under TZ=UTC.
std::string utc_text(std::int64_t seconds);

}  // namespace tamso::auth_cli::testing
