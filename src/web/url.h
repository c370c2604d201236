#pragma once
// URLs after the WHATWG URL Standard: parsing against an optional base, serialisation, reference
// resolution and the path and query setters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "web/host.h"

namespace tamso::web {

/// A parsed URL. Values are plain data: copy freely. Every component is stored in its serialised,
/// percent-encoded form, so `href()` is always a valid URL text.
class Url {
 public:
  /// Parses `input` as an absolute URL. Failure texts name the cause, for example
  /// "relative URL without a base", "empty host", "invalid port number", "invalid IPv4 address",
  /// "invalid IPv6 address", "invalid domain character", "invalid international domain name".
  static Result<Url> parse(std::string_view input);

  /// Parses `input` as a URL reference resolved against `base` ("../a", "?q", "//host/p", or an
  /// absolute URL, which replaces the base). A base with an opaque path ("mailto:x") resolves only
  /// fragments; anything else fails with "relative URL with a cannot-be-a-base base".
  static Result<Url> parse(std::string_view input, const Url& base);

  /// `parse(reference, *this)`.
  Result<Url> join(std::string_view reference) const { return parse(reference, *this); }

  /// The serialisation ("href"), with the fragment.
  std::string href() const;

  /// Lower-case scheme without the ":".
  const std::string& scheme() const { return scheme_; }
  /// http, https, ws, wss, ftp or file.
  bool is_special() const;

  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  /// True when the URL carries a username or a password.
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }

  const std::optional<Host>& host() const { return host_; }
  /// The serialised host ("example.com", "127.0.0.1", "[::1]"), or empty when there is none.
  std::string host_str() const { return host_ ? host_->serialized() : std::string(); }
  /// The port when it is not the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  /// The port, or the scheme's default port (http 80, https 443, ...), or none.
  std::optional<std::uint16_t> port_or_known_default() const;

  /// The serialised path: "/a/b", "" for a URL without path segments, or the opaque path.
  std::string path() const;
  /// True for URLs such as "mailto:x" or "data:,x" whose path is not a list of segments.
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  /// The path segments (percent-encoded); empty for an opaque path.
  const std::vector<std::string>& path_segments() const { return segments_; }

  /// The query without "?"; none when the URL has no "?", empty for a lone "?".
  const std::optional<std::string>& query() const { return query_; }
  /// The fragment without "#".
  const std::optional<std::string>& fragment() const { return fragment_; }

  /// Replaces the path, percent-encoding what a path cannot hold ("?" and "#" included). A
  /// special URL always gets a leading "/". Ignored for URLs with an opaque path.
  void set_path(std::string_view path);

  /// Replaces the query (the text after "?", taken as it is), percent-encoding what a query cannot
  /// hold; none removes it. An empty text leaves a lone "?" at the end of the URL.
  void set_query(std::optional<std::string_view> query);

  /// Replaces the fragment (the text after "#"); none removes it.
  void set_fragment(std::optional<std::string_view> fragment);

  bool operator==(const Url& other) const { return href() == other.href(); }

 private:
  friend class UrlParser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  std::optional<std::string> opaque_path_;
  std::vector<std::string> segments_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

/// The default port of a special scheme ("http" 80, "https" 443, "ws" 80, "wss" 443, "ftp" 21).
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace tamso::web

/// Formats a URL as its serialisation.
template <>
struct fmt::formatter<tamso::web::Url> : fmt::formatter<std::string_view> {
  auto format(const tamso::web::Url& url, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(url.href(), ctx);
  }
};
