/*
 * Resolves the store path on each call and passes the key material through unchanged.
 */
#include "auth/auth_config.h"

namespace tamso::auth {

TokenStoreLocation AuthConfig::token_store() const { return {token_store_path(token_path), token_store_key}; }

}  // namespace tamso::auth
