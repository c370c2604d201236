// tamso-check-version: compares the published release version with this release's and prints
// the commands that fetch a newer one. Everything, errors included, goes to standard output.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "release/release_args.h"
#include "release/version_check.h"

namespace {

int write_out(const std::string& text, int status) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) return 1;
  return status;
}

tamso::release::CheckSettings settings() {
  using namespace tamso::release;
  CheckSettings settings{std::string(release_download_host()), std::nullopt, download_os_name(),
                         std::string(build_arch_name())};
#ifdef TAMSO_RELEASE_TEST_OVERRIDE
  // Only the copy built for the tests honours these: a loopback host:port and its CA file.
  if (const char* host = std::getenv("TAMSO_TEST_RELEASE_HOST")) settings.host = host;
  if (const char* ca_file = std::getenv("TAMSO_TEST_RELEASE_CA_FILE")) settings.ca_file = ca_file;
#endif
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tamso::release;
  const std::vector<std::string> args(argv, argv + argc);
  const ReleaseTexts texts{"Checks for new versions of the Tamso CLI tools", "Usage: tamso check-version", false};
  switch (check_release_args(args, texts)) {
    case ArgsOutcome::Help: return write_out(release_help(texts), 0);
    case ArgsOutcome::Version: return write_out(std::string(kReleaseVersion) + "\n", 0);
    case ArgsOutcome::Rejected:
    case ArgsOutcome::Continue: break;
  }
  const CheckSettings check = settings();
  auto body = fetch_latest_version(version_file_url(check.host), check.ca_file);
  const CheckReport report = body ? report_for_version_text(*body, check) : report_for_fetch_failure(body.error());
  return write_out(report.text, report.status);
}
