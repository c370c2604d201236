#pragma once
// Starting programs as processes for the end-to-end tests: tamso-verify with a scratch home, the demo
// API, the hosted-service stand-in and a metrics sink, all on 127.0.0.1.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "auth/child_process.h"
#include "auth/hosted_service.h"
#include "auth/temp_dir.h"
#include "support/loopback_server.h"

namespace tamso::verify_program::testing {

using auth::testing::ProcessResult;
using auth::testing::run_process;

/// The whole content of a file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

/// A test case titled Pets for the demo operations plug-in: "list" (tag read) expects 200 from
/// api:listPets, "get-rex" (tag slow) expects `get_pet_status` and Rex from api:getPet; the source
/// api is pets.ops, followed by `extra_sources` (lines of the sources list).
std::string pets_test_case(const std::string& get_pet_status, const std::string& extra_sources = "");


/// A server program started as a child that prints its base URL as its first line; stopped with
/// SIGTERM when the object goes.
class ChildServer {
 public:
  explicit ChildServer(std::vector<std::string> argv);
  ~ChildServer();
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;

  const std::string& url() const { return url_; }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

/// A scratch world for one run of tamso-verify: a home directory with a settings file pointing the
/// tenant at the stand-in and the metrics at the sink, a working directory for test case files.
class VerifyWorld {
 public:
  VerifyWorld();

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path work() const { return dir_ / "work"; }
  auth::testing::HostedService& service() { return service_; }
  /// The demo API, started on first use.
  const std::string& api_url();

  /// Writes `text` to `name` under the working directory; returns its path.
  std::filesystem::path write(const std::string& name, const std::string& text) const;
  /// The settings file of the home directory ("tamso.config.toml"): the tenant, token store and
  /// metrics lines followed by `extra`.
  void write_settings(const std::string& extra = "", bool with_tenant = true) const;

  /// Runs tamso-verify with `args` in the working directory, the home directory given by
  /// TAMSO_HOME_DIR, NO_COLOR set, and `env` added.
  ProcessResult verify(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) const;
  /// Runs `program` the same way.
  ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {}) const;

  /// The usage events the metrics sink received, as parsed request bodies.
  std::vector<std::string> metrics_bodies() const;

 private:
  auth::testing::TempDir dir_;
  auth::testing::HostedService service_;
  support::testing::LoopbackServer metrics_;
  std::unique_ptr<ChildServer> api_;
};

}  // namespace tamso::verify_program::testing
