/*
 * Builds the complete usage event from the caller's event, the stored signed token and the running
 * system. The token is loaded and validated, and its claims become the user details; a failure
 * there is only traced, and the event goes on without a user. The caller's fields are then turned
 * into JSON, and the standard keys are laid over them last, because they draw on the user details
 * found before.
 */
#include "analytics/user_details.h"

#include <array>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "auth/signed_token.h"
#include "config/system_info.h"
#include "support/log.h"
#include "support/logger.h"
#include "support/try.h"
#include "web/url.h"

namespace tamso::analytics {

namespace {

constexpr std::string_view kTarget = "tamso_analytics";

std::string to_lower_unicode(std::string_view text) {
  std::string lowered;
  // The root locale: no language-specific rules (such as Turkish dotted i) for an address.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);
  return lowered;
}

// Gives the first label of the issuer's host when that host lies below the domain: with domain
// "test", host "acme.eu.test" gives "acme". An issuer that does not parse or has no host gives
// nothing.
std::optional<std::string> tenant_from_issuer(std::string_view issuer, std::string_view domain) {
  auto url = web::Url::parse(issuer);
  if (!url || !url->host()) return std::nullopt;
  const auto kind = url->host()->kind();
  // Only named hosts carry a tenant label; other kinds, such as IP addresses, are turned away.
  if (kind != web::Host::Kind::Domain && kind != web::Host::Kind::Opaque) return std::nullopt;
  const std::string& host = url->host()->serialized();
  // The leading dot makes the match end on a label boundary, so neither "test" itself nor "mytest"
  // passes for domain "test". It also means the find below always meets a dot.
  const std::string suffix = fmt::format(".{}", domain);
  if (!host.ends_with(suffix)) return std::nullopt;
  return host.substr(0, host.find('.'));
}

// TRY returns the first error to the caller, so claims are used only after the token passed
// validation against the key set stored beside it.
auth::AuthResult<UserDetails> stored_user(const auth::AuthClient& auth, std::string_view domain) {
  auth::StoredEntry entry = TRY(auth::load_stored_token(auth));
  auth::Claims claims = TRY(auth::validate_jwt(entry.jwt, entry.jwks));
  return user_details_from_claims(claims, domain);
}

PlatformDetails platform_details(std::string_view app_version) {
  config::OsType os = config::detect_os_type();
  return {std::move(os.name), std::move(os.version), std::string(kArch), std::string(app_version)};
}

// The keys every event carries besides the caller's fields; they replace fields of the same name.
void add_standard_keys(nlohmann::json& details, std::string_view app_version, const std::optional<UserDetails>& user) {
  details["app_name"] = "Contract Test";
  details["contract_source"] = "contract_tamso";
  details["user_agent"] = fmt::format("Tamso/{}", app_version);
  if (!user) return;
  details["analytics_id"] = user->user_id;
  if (user->tenant_id) details["contract_tenant"] = *user->tenant_id;
  // The organization id wins by being present, even when empty; otherwise the name is made from
  // the tenant. With neither, the key is not touched.
  if (user->org_id) {
    details["organization"] = *user->org_id;
  } else if (user->tenant_id) {
    details["organization"] = fmt::format("merovant-{}", *user->tenant_id);
  }
}

}  // namespace

// SHA-256 of the lowercased address as 64 hex digits, so spellings that differ only in case give
// the same id.
std::string email_digest(std::string_view email) {
  const std::string lowered = to_lower_unicode(email);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(lowered.data(), lowered.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::string hex;
  // Two digits per byte keep the leading zero: 10 becomes "0a".
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

UserDetails user_details_from_claims(const auth::Claims& claims, std::string_view hosted_service_domain) {
  UserDetails user;
  user.org_id = claims.org_id;
  // Members of an organization are identified by the digest of their email, others by the token's
  // subject. An empty organization id counts as none here, and a missing email is digested as
  // empty text.
  user.user_id = claims.org_id && !claims.org_id->empty() ? email_digest(claims.email.value_or(""))
                                                           : claims.sub;
  user.tenant_id = tenant_from_issuer(claims.iss, hosted_service_domain);
  if (claims.scope) user.scope = std::string(auth::token_scope_name(*claims.scope));
  return user;
}

UsageEvent collect_user_details(Event event, std::string_view app_version, const std::optional<auth::AuthClient>& auth,
                                std::string_view hosted_service_domain) {
  UsageEvent usage;
  if (auth) {
    auto user = stored_user(*auth, hosted_service_domain);
    if (user) {
      usage.user_details = std::move(*user);
    } else {
      log::trace(kTarget, "could not load auth token for analytics: {}", user.error());
    }
  }
  usage.platform_details = platform_details(app_version);
  usage.event_name = std::string(event_name(event));
  // Fields that cannot become JSON are replaced by an empty object, so the event still goes out
  // with its standard keys.
  usage.event_details = event_fields_json(event).value_or(nlohmann::json::object());
  add_standard_keys(usage.event_details, app_version, usage.user_details);
  return usage;
}

}  // namespace tamso::analytics
