#pragma once
// A stand-in of the hosted service on 127.0.0.1: the token exchange at "/auth/jwt-tokens" issues
// tokens signed by a throw-away key, "/jwks.json" serves its key set. Tests change the answers.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/token_fixture.h"
#include "support/loopback_server.h"

namespace tamso::auth::testing {

using support::testing::Answer;
using support::testing::LoopbackServer;
using support::testing::RecordedRequest;

class HostedService {
 public:
  explicit HostedService(jwt::Algorithm alg = jwt::Algorithm::ES256);

  /// The tenant URL, "http://127.0.0.1:PORT".
  std::string url() const { return server_.url(); }
  const TestKey& key() const { return key_; }
  /// The key set document served (and expected in the store).
  std::string jwks() const { return jwks_; }

  /// A token as the exchange would issue it: valid claims whose jwks_uri points here, expiring at
  /// `exp`, with `extra` members set (a null member is removed).
  std::string token(std::int64_t exp, const nlohmann::json& extra = nlohmann::json::object()) const;

  /// Replaces the exchange's answer; by default it issues token(now + 3600).
  void answer_exchange(std::function<Answer(const RecordedRequest&)> answer);
  /// Replaces the key set's answer; by default it serves jwks().
  void answer_key_set(std::function<Answer(const RecordedRequest&)> answer);

  std::vector<RecordedRequest> requests() const { return server_.requests(); }

 private:
  Answer respond(const RecordedRequest& request);

  TestKey key_;
  std::string jwks_;
  mutable std::mutex mutex_;
  std::function<Answer(const RecordedRequest&)> exchange_;
  std::function<Answer(const RecordedRequest&)> key_set_;
  LoopbackServer server_;  // last: it calls respond() from its thread
};

/// A JSON reply {"token": token}.
Answer token_reply(const std::string& token);

}  // namespace tamso::auth::testing
