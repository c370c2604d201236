#pragma once
// The key under which the token store keeps a tenant's session.

#include <string>

#include "web/url.h"

namespace tamso::auth {

/// Scheme, "://", host and, only for a port other than the scheme's default, ":" and the port:
/// "https://tenant.example", "http://127.0.0.1:8080". Path, query, fragment and user information
/// take no part.
std::string tenant_key(const web::Url& tenant_url);

}  // namespace tamso::auth
