#pragma once
// Which tenant of the hosted service a program talks to: an explicit URL wins, then the
// configured [tenant].url, then the tenant of the most recently stored session.

#include <optional>
#include <string_view>

#include "auth/auth_config.h"
#include "config/settings.h"
#include "web/url.h"

namespace tamso::auth {

/// The text that ends the "no tenant" error, naming every way to configure one.
inline constexpr std::string_view kNoTenantMessage =
    "no Merovant URL configured: supply the tenant URL as in 'tamso auth login <URL>', or set the TAMSO_TENANT_URL "
    "environment variable, or add a [tenant] section to the tamso.config configuration file.";

/// The tenant and its settings. `explicit_url` is used as given. Errors are Config:
/// "invalid [tenant].url: ...", "invalid stored JWT URL: ..." or the no-tenant message. Reads the
/// token store only when neither an explicit nor a configured URL is present; writes nothing.
AuthResult<AuthConfig> resolve_tenant_url(const config::Settings& settings,
                                          const std::optional<web::Url>& explicit_url);

}  // namespace tamso::auth
