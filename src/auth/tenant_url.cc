/*
 * Settles the tenant URL and packs it with the store path, the configured token and the key
 * material into one AuthConfig. The first source present decides: if its text does not parse, the
 * result is an error and later sources are not tried.
 */
#include "auth/tenant_url.h"

#include <algorithm>

#include "support/logger.h"
#include "support/try.h"
#include "support/secrets.h"

namespace tamso::auth {

namespace {

constexpr std::string_view kTarget = "tamso_auth::config";

// Empty key material counts as none configured: the per-user key beside the store is used.
std::optional<std::string> key_material_of(const config::Settings& settings) {
  if (settings.token_store_key_material.empty()) return std::nullopt;
  return settings.token_store_key_material;
}

// The key of the most recently stored entry, or nothing when the store is absent, empty or cannot
// be read (a store that cannot be read counts as empty here, and is left as it is).
std::optional<std::string> newest_stored_tenant(const config::Settings& settings) {
  std::filesystem::path path = settings.token_store ? std::filesystem::path(*settings.token_store)
                                                    : default_token_store_path();
  // Uses read_token_store because load_token_store would delete a store that it cannot decrypt.
  auto loaded = read_token_store({path, key_material_of(settings)});
  // Rules out a read error, a missing file and an empty map in turn. The last matters because
  // max_element returns end() for an empty range, which must not be dereferenced.
  if (!loaded || !*loaded || (*loaded)->empty()) return std::nullopt;
  const auto& entries = **loaded;
  // When several entries share the latest time, max_element returns the first, which is the
  // smallest key in the map's order.
  auto newest = std::max_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.second.stored_at < b.second.stored_at;
  });
  return newest->first;
}

AuthResult<web::Url> find_tenant_url(const config::Settings& settings, const std::optional<web::Url>& explicit_url) {
  if (explicit_url) {
    log::write(log::Level::Debug, kTarget, {{"merovant_url", redact_secrets(explicit_url->href())}},
               "using explicitly supplied Merovant URL");
    return *explicit_url;
  }
  // A [tenant] section without a URL falls through to the stored sessions.
  if (settings.tenant && settings.tenant->url) {
    const std::string& text = *settings.tenant->url;
    log::write(log::Level::Debug, kTarget, {{"merovant_url", redact_secrets(text)}},
               "resolved Merovant URL from [tenant].url in config");
    auto url = web::Url::parse(text);
    if (!url) return std::unexpected(AuthErrorKind::config("invalid [tenant].url: " + url.error().message()));
    return std::move(*url);
  }
  if (auto key = newest_stored_tenant(settings)) {
    log::write(log::Level::Info, kTarget, {{"merovant_url", *key}}, "resolved Merovant URL from single stored JWT");
    auto url = web::Url::parse(*key);
    if (!url) return std::unexpected(AuthErrorKind::config("invalid stored JWT URL: " + url.error().message()));
    return std::move(*url);
  }
  log::debug(kTarget, "no Merovant URL could be resolved from settings or stored tokens");
  return std::unexpected(AuthErrorKind::config(std::string(kNoTenantMessage)));
}

}  // namespace


AuthResult<AuthConfig> resolve_tenant_url(const config::Settings& settings,
                                          const std::optional<web::Url>& explicit_url) {
  log::trace(kTarget, "resolving Merovant URL from settings");
  web::Url url = TRY(find_tenant_url(settings, explicit_url));
  // The store path is handed over as configured; the default path is not filled in here.
  return AuthConfig{std::move(url), settings.token_store, settings.tenant ? settings.tenant->token : std::nullopt,
                    key_material_of(settings)};
}

}  // namespace tamso::auth
