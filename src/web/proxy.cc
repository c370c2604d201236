/*
 * Chooses the proxy for a URL from settings that from_environment reads out of the process
 * environment. proxy_for asks bypasses first, so a no_proxy match beats every configured proxy.
 * After that the entry of the URL's scheme is tried, then the general one.
 */
#include "web/proxy.h"

#include <cstdlib>

#include "support/text.h"
#include "web/url.h"

namespace tamso::web {
namespace {

std::optional<std::string> environment(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

ProxySettings ProxySettings::from_environment() {
  ProxySettings settings;
  settings.http = environment("http_proxy", "HTTP_PROXY");
  settings.https = environment("https_proxy", "HTTPS_PROXY");
  settings.all = environment("all_proxy", "ALL_PROXY");
  settings.no_proxy = environment("no_proxy", "NO_PROXY");
  return settings;
}

bool ProxySettings::bypasses(std::string_view host) const {
  if (!no_proxy) return false;
  const std::string lower_host = text::to_lower_ascii(host);
  for (auto entry : text::split(*no_proxy, ',')) {
    entry = text::trim(entry);
    if (entry == "*") return true;
    if (entry.starts_with('.')) entry.remove_prefix(1);
    // Blank entries, and a lone "." once its dot is removed, match nothing.
    if (entry.empty()) continue;
    const std::string lower_entry = text::to_lower_ascii(entry);
    if (lower_host == lower_entry) return true;
    // The character before the suffix must be a dot: "example.com" covers "api.example.com" but
    // not "myexample.com".
    if (lower_host.size() > lower_entry.size() && lower_host.ends_with(lower_entry) &&
        lower_host[lower_host.size() - lower_entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::optional<std::string> ProxySettings::proxy_for(const Url& url) const {
  if (bypasses(url.host_str())) return std::nullopt;
  // A scheme other than http and https has no entry of its own and ends up with `all`. The
  // conditional yields a temporary copy, which the const reference keeps alive.
  const auto& own = url.scheme() == "https" ? https : url.scheme() == "http" ? http : std::nullopt;
  return own ? own : all;
}

}  // namespace tamso::web
