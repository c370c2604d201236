#pragma once
// A tenant of the hosted service with its own token store in a fresh directory, holding tokens
// signed at test time by a throw-away key.

#include <chrono>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auth/auth_client.h"
#include "auth/temp_dir.h"
#include "auth/tenant_key.h"
#include "auth/token_fixture.h"
#include "auth/token_store.h"

namespace tamso::analytics::testing {

inline const std::string kStoreKeyMaterial = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01";

class StoredTenant {
 public:
  /// A client of the tenant as the analytics read it: only its settings, no HTTP backend.
  auth::AuthClient client() const {
    return auth::AuthClient{auth::AuthConfig{url_, store_path_.string(), "api-token", kStoreKeyMaterial}, nullptr};
  }

  /// Stores under `key` a token expiring at `exp` with `extra` claims set (a null one is removed);
  /// returns the token.
  std::string store_token(std::int64_t exp, const nlohmann::json& extra, const std::string& key) const {
    nlohmann::json payload = auth::testing::valid_claims(exp);
    for (auto it = extra.begin(); it != extra.end(); ++it) {
      if (it->is_null()) {
        payload.erase(it.key());
      } else {
        payload[it.key()] = *it;
      }
    }
    std::string token = key_.sign(payload);
    auth::TokenStoreEntries entries{
        {key, {token, auth::testing::jwks_of({key_.jwk()}), std::chrono::system_clock::now()}}};
    EXPECT_TRUE(auth::save_token_store({store_path_, kStoreKeyMaterial}, entries));
    return token;
  }
  /// The same under the tenant's own key.
  std::string store_token(std::int64_t exp, const nlohmann::json& extra) const {
    return store_token(exp, extra, auth::tenant_key(url_));
  }

  void remove_store() const { std::filesystem::remove(store_path_); }

 private:
  auth::testing::TempDir dir_;
  std::filesystem::path store_path_ = dir_ / "auth.tok";
  web::Url url_ = web::Url::parse("https://acme.merovant.test").value();
  auth::testing::TestKey key_ = auth::testing::TestKey::make(auth::jwt::Algorithm::ES256, "k1");
};

}  // namespace tamso::analytics::testing
