#pragma once
// Fetching a test case source given by URI: one GET (which "http:request" listeners may change) with
// the credentials of the source or of the configured server, redirects followed, "http:response"
// listeners, then the media type, the first 32 bytes and the body in a temporary file.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "models/binding.h"
#include "models/source_file.h"
#include "support/error.h"
#include "verifier/plugin_host.h"
#include "web/http_client.h"
#include "web/media_type.h"

namespace tamso::verifier {

/// A new file in the system's temporary directory, named ".tmp" and 6 random characters, removed
/// (and closed) when its owner drops it, on every path.
class TempFile {
 public:
  /// Creates the file, empty and open for reading and writing.
  static Result<TempFile> create();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }
  /// The open descriptor; valid while the TempFile lives.
  int fd() const { return fd_; }
  /// Writes all of `bytes` at the current position, then moves back to the start.
  Result<void> write_all_and_rewind(std::string_view bytes);

 private:
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  void release();
  std::filesystem::path path_;
  int fd_ = -1;
};

/// A fetched source, owned by the caller; dropping it removes the body's file.
struct FetchedSource {
  web::MediaType media_type;          ///< of the response's content-type, "text/plain" without one
  std::vector<std::uint8_t> header;   ///< the first 32 bytes of the body
  TempFile body;                      ///< the whole body, positioned at its start
};

/// The number of leading bytes that loader choice looks at.
inline constexpr std::size_t kFileHeaderSize = 32;

/// Downloads `uri`. Credentials: the source's `auth` (its bindings resolved with `resolver`), or else
/// those of the configured server that `config::select_server_for_url` picks for the URI; schemes
/// basic (also absent or empty), bearer and api-key. A redirect to another origin (scheme, host,
/// port) drops the credential header and the standard credential headers: credentials only ever go
/// where they were meant to. A source URI keeps its query. Fails on a status from 400 to 599, a body
/// shorter than 32 bytes, and every failure named in the messages below. The client keeps its
/// connections in `connections` when one is given.
Result<FetchedSource> fetch_remote_source(std::string_view uri, const models::SourceFile& source, PluginHost& host,
                                          const config::Settings& settings, models::DataResolver& resolver,
                                          std::string_view version,
                                          std::shared_ptr<web::ConnectionCache> connections = nullptr);

/// "Failed to build HTTP client: {:#}".
Error http_client_error(const Error& cause);
/// "path '{}' is not valid: {:#}".
Error path_error(std::string_view path, const Error& cause);
/// "'{}' is not a valid MIME type: {}".
Error media_type_error(std::string_view text, const Error& cause);

}  // namespace tamso::verifier
