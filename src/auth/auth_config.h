#pragma once
// The authentication settings of one tenant of the hosted service.

#include <optional>
#include <string>

#include "auth/auth_error.h"
#include "auth/token_store.h"
#include "web/url.h"

namespace tamso::auth {

struct AuthConfig {
  /// The tenant URL: the store key and the exchange URL derive from it.
  web::Url merovant_url;
  /// The configured token store path; absent means the default path.
  std::optional<std::string> token_path;
  /// The configured API token, used to renew a session that no longer validates.
  std::optional<std::string> bearer_token;
  /// The token store's key material; absent means the per-user key kept beside the store.
  std::optional<std::string> token_store_key;

  /// The store's path (`token_store_path`, logged) and key material.
  TokenStoreLocation token_store() const;
};

}  // namespace tamso::auth
