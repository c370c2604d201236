#pragma once
// Proxy selection from the usual environment variables.

#include <optional>
#include <string>
#include <string_view>

namespace tamso::web {

class Url;

/// Proxies by scheme and the hosts that bypass them. Proxy URLs may carry credentials: never log
/// them without redact_secrets().
struct ProxySettings {
  std::optional<std::string> http;      ///< for http URLs
  std::optional<std::string> https;     ///< for https URLs
  std::optional<std::string> all;       ///< for either, when the scheme's own entry is absent
  std::optional<std::string> no_proxy;  ///< comma-separated hosts or domains, "*" for all

  /// No proxy at all.
  static ProxySettings none() { return {}; }

  /// From HTTP_PROXY, HTTPS_PROXY, ALL_PROXY and NO_PROXY; the lower-case form of each name wins
  /// over the upper-case one. Empty values count as absent.
  static ProxySettings from_environment();

  /// The proxy URL text for a request to `url`, or none when it goes direct.
  std::optional<std::string> proxy_for(const Url& url) const;

  /// True when `host` (a serialised host) matches an entry of no_proxy: the same host, or a
  /// subdomain of an entry (a leading "." on the entry is optional), or "*".
  bool bypasses(std::string_view host) const;
};

}  // namespace tamso::web
