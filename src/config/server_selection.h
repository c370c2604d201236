#pragma once
// Choosing the configured server whose credentials apply to a URL about to be fetched.

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "config/settings.h"

namespace tamso::config {

/// A copy of the server for `url`, or none. A server applies only when its url names the same
/// scheme, host and port as `url` (letter case counts; an omitted http/https port is the default
/// one) and its path, if any, is a prefix of the url's path ending at a "/" boundary: "https://h/api"
/// serves "https://h/api" and "https://h/api/x" but not "https://h/apix" or
/// "https://h.evil.net/api". User information is not part of the host ("https://h@evil.net" is on
/// evil.net). Among the servers that apply, the one with the longest path wins; among equals the
/// smallest entry number. A url that cannot be split into these parts matches nothing.
std::optional<Server> select_server_for_url(const std::optional<std::map<std::uint64_t, Server>>& servers,
                                            std::string_view url);

}  // namespace tamso::config
