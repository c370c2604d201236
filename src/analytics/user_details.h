#pragma once
// Turning an event into its request body: the user from the stored signed token of the tenant,
// the platform, and the event's details with the keys the metrics endpoint expects.

#include <optional>
#include <string>
#include <string_view>

#include "analytics/event.h"
#include "analytics/usage_event.h"
#include "auth/auth_client.h"
#include "auth/claims.h"

namespace tamso::analytics {

/// The processor architecture the programs are built for.
inline constexpr std::string_view kArch = "x86_64";

/// 64 lower-case hexadecimal digits of the SHA-256 digest of `email` after full Unicode
/// lower-case mapping, so that any letter case of one address gives the same digest.
std::string email_digest(std::string_view email);

/// The user as the claims describe it: `userId` is the e-mail digest when a non-empty `orgId` is
/// present, else `sub`; `tenantId` is the first label of the issuer's host when that host lies
/// under `hosted_service_domain`. The API token that a token may carry is never taken.
UserDetails user_details_from_claims(const auth::Claims& claims, std::string_view hosted_service_domain);

/// The request body of `event`. User details come only from `auth`'s token store (no request is
/// made): the entry of its tenant, validated against the key set stored with it. Without `auth`,
/// or when the store, the entry or the token does not serve, there are none and one TRACE line
/// names the reason. Never fails.
UsageEvent collect_user_details(Event event, std::string_view app_version, const std::optional<auth::AuthClient>& auth,
                                std::string_view hosted_service_domain);

}  // namespace tamso::analytics
