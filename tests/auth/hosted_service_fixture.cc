/*
 * Answers requests as the tenant would, with tokens signed by a key made for this instance and the
 * matching key set. A POST reaches the exchange and a GET the key set; a handler installed by a
 * test takes precedence over the default answer.
 */
#include "auth/hosted_service.h"

namespace tamso::auth::testing {

using nlohmann::json;

Answer token_reply(const std::string& token) {
  return {200, "OK", {{"Content-Type", "application/json"}}, json{{"token", token}}.dump()};
}

HostedService::HostedService(jwt::Algorithm alg)
    : key_(TestKey::make(alg, "stand-in-1")),
      jwks_(jwks_of({key_.jwk()})),
      server_([this](const RecordedRequest& request) { return respond(request); }) {}

std::string HostedService::token(std::int64_t exp, const json& extra) const {
  json claims = valid_claims(exp);
  claims["jwks_uri"] = url() + "/jwks.json";
  for (const auto& [name, value] : extra.items()) {
    // A null in `extra` removes a claim, so tests can issue tokens that lack a member.
    if (value.is_null()) claims.erase(name);
    else claims[name] = value;
  }
  return key_.sign(claims);
}

void HostedService::answer_exchange(std::function<Answer(const RecordedRequest&)> answer) {
  std::lock_guard lock(mutex_);
  exchange_ = std::move(answer);
}

void HostedService::answer_key_set(std::function<Answer(const RecordedRequest&)> answer) {
  std::lock_guard lock(mutex_);
  key_set_ = std::move(answer);
}

Answer HostedService::respond(const RecordedRequest& request) {
  // The handlers are copied under the lock and called after it is released, so a slow handler
  // doesn't block a test that is installing another one.
  std::function<Answer(const RecordedRequest&)> exchange, key_set;
  {
    std::lock_guard lock(mutex_);
    exchange = exchange_;
    key_set = key_set_;
  }
  // Matching the prefix also accepts a query string after the path.
  if (request.method == "POST" && request.target.starts_with("/auth/jwt-tokens"))
    return exchange ? exchange(request) : token_reply(token(now_seconds() + 3600));
  if (request.method == "GET" && request.target == "/jwks.json")
    return key_set ? key_set(request) : Answer{200, "OK", {{"Content-Type", "application/json"}}, jwks_};
  return {404, "Not Found", {}, "no such route"};
}

}  // namespace tamso::auth::testing
