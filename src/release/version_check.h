#pragma once
// tamso-check-version's work: fetch the published version text, compare it with the release
// version and word the outcome.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tamso::release {

/// Where the version file lives and how the archive is named.
struct CheckSettings {
  /// Host name, or host:port where a test serves the version file.
  std::string host;
  /// PEM file of the only trusted roots; none means the system's roots.
  std::optional<std::string> ca_file;
  std::string os;    ///< "linux", "macos" or "windows"
  std::string arch;  ///< "x86_64", ...
};

/// The host fixed at build time (the TAMSO_RELEASE_DOWNLOAD_HOST cache variable).
std::string_view release_download_host();

/// The operating-system word of the archive name, detected at run time.
std::string download_os_name();

/// The architecture the program was built for.
std::string_view build_arch_name();

/// "https://" + host + "/tamso/version.txt".
std::string version_file_url(std::string_view host);

/// One GET of `url` (30 s for the whole exchange, up to 10 redirects, compressed bodies
/// decoded); the body decoded as text by its declared charset. A failure, a 4xx or 5xx status
/// among them, gives the HTTP client's description without causes.
std::expected<std::string, std::string> fetch_latest_version(const std::string& url,
                                                             const std::optional<std::string>& ca_file);

/// What the program prints and its exit status.
struct CheckReport {
  std::string text;
  int status = 1;
};

/// The outcome for the fetched body: the newer-release block (status 0), the up-to-date line,
/// or the failure line with the reader's message and markers (status 1). A version text with
/// any byte outside [0-9A-Za-z.+-] is refused, since it would be printed inside shell commands.
CheckReport report_for_version_text(std::string_view body, const CheckSettings& settings);

/// The failure line for a fetch failure (status 1).
CheckReport report_for_fetch_failure(std::string_view description);

}  // namespace tamso::release
