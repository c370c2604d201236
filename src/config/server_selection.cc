/*
 * Finds the configured server whose credentials belong to a URL by comparing URL parts as plain
 * text. split_url cuts the target and each server's url by the same rules, covered_length tests
 * whether one covers the other, and select_server_for_url keeps the longest match. A URL that does
 * not split cleanly is refused rather than guessed at, since a wrong match could pair a secret
 * with another host.
 */
#include "config/server_selection.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace tamso::config {

namespace {

struct UrlParts {
  std::string_view scheme;
  std::string_view host;
  std::optional<std::uint32_t> port;  // the explicit or default port; none for other schemes without one
  std::string_view rest;              // path, query and fragment
};

std::optional<std::uint32_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return std::nullopt;
}

bool valid_scheme(std::string_view scheme) {
  if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Characters an authority may hold. Anything else (a backslash, blanks, controls) could make a
// client see another host than this reading does, so such a URL matches nothing.
bool authority_char(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  return std::string_view("-._~%!$&'()*+,;=:@[]").find(c) != std::string_view::npos;
}

std::optional<UrlParts> split_url(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  UrlParts parts;
  parts.scheme = url.substr(0, scheme_end);
  if (!valid_scheme(parts.scheme)) return std::nullopt;
  const auto authority_start = scheme_end + 3;
  // Without any of these characters the search returns npos, which min turns into the end of the
  // text, leaving rest empty.
  const auto authority_end = std::min(url.find_first_of("/?#", authority_start), url.size());
  std::string_view authority = url.substr(authority_start, authority_end - authority_start);
  parts.rest = url.substr(authority_end);
  for (char c : authority) {
    if (!authority_char(c)) return std::nullopt;
  }
  // The last "@" ends the user information, so in "a@b@h" the host is "h".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view port_text;
  // A bracketed IPv6 address contains colons itself, so the port is looked for after the "]":
  // "[::1]:8080" has host "[::1]" and port 8080.
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port_text = after.substr(1);
    }
  } else {
    const auto colon = authority.find(':');
    parts.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (parts.host.empty()) return std::nullopt;
  if (!parts.host.starts_with('[') && parts.host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  if (port_text.empty()) {
    parts.port = default_port(parts.scheme);
  } else {
    std::uint32_t port = 0;
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // The whole text must be consumed, so "80x" is refused, and so is "1:2" from a host followed
    // by two colons.
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535) return std::nullopt;
    parts.port = port;
  }
  return parts;
}

// The length of the server's path when it covers the url's, none when it does not.
std::optional<std::size_t> covered_length(const UrlParts& server, const UrlParts& target) {
  // Ports compare as optionals: two URLs of a scheme without a default port match when both omit
  // it.
  if (server.scheme != target.scheme || server.host != target.host || server.port != target.port) return std::nullopt;
  const std::string_view prefix = server.rest;
  if (!target.rest.starts_with(prefix)) return std::nullopt;
  // With prefix "/api", "/api?x" passes because "?" follows the prefix, while "/apix" fails. The
  // size test must precede the index, which would otherwise run past the end when both are equally
  // long.
  const bool boundary = prefix.empty() || prefix.ends_with('/') || target.rest.size() == prefix.size() ||
                        std::string_view("/?#").find(target.rest[prefix.size()]) != std::string_view::npos;
  if (!boundary) return std::nullopt;
  return prefix.size();
}

}  // namespace

std::optional<Server> select_server_for_url(const std::optional<std::map<std::uint64_t, Server>>& servers,
                                            std::string_view url) {
  if (!servers) return std::nullopt;
  const auto target = split_url(url);
  if (!target) return std::nullopt;
  const Server* best = nullptr;
  std::size_t best_length = 0;
  for (const auto& [number, server] : *servers) {
    const auto parts = split_url(server.url);
    if (!parts) continue;
    const auto length = covered_length(*parts, *target);
    // The null test lets a server without a path, of length 0, become the first match. The strict
    // comparison keeps the earlier entry on a tie, and the map runs in ascending number order.
    if (length && (best == nullptr || *length > best_length)) {
      best = &server;
      best_length = *length;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace tamso::config
