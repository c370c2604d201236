/*
 * Runs the auth client against a local HTTP service and a store file in a temporary directory.
 * `get_valid_token` serves the stored token while it is valid; otherwise it exchanges an API token
 * for a new one, fetches the key set, checks the token and then stores both under the tenant's
 * key. `login_task` starts with the exchange. The tests read the requests, the store and the log
 * afterwards to see which steps ran, so a test of renewal first stores an expired token or leaves
 * the store empty and configures a bearer.
 */
#include "auth/auth_client.h"

#include <fstream>

#include <gtest/gtest.h>

#include "auth/hosted_service.h"
#include "auth/log_recorder.h"
#include "auth/temp_dir.h"
#include "auth/tenant_key.h"

namespace tamso::auth {
namespace {

using nlohmann::json;
using support::testing::Answer;
using testing::HostedService;
using testing::LogRecorder;
using testing::now_seconds;
using support::testing::RecordedRequest;
using testing::TempDir;
using testing::token_reply;

const std::string kMaterial = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01";

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AuthClientTest : public ::testing::Test {
 protected:
  // Without `bearer` the client has no configured API token, so a renewal can use only what the
  // stored token carries.
  AuthClient client(std::optional<std::string> bearer = std::nullopt) {
    return make_auth_client(AuthConfig{web::Url::parse(service_.url()).value(), store_path_.string(),
                                       std::move(bearer), kMaterial})
        .value();
  }
  TokenStoreLocation store() const { return {store_path_, kMaterial}; }
  // Puts `jwt` with the service's key set into the store under the service's tenant.
  void store_token(const std::string& jwt, std::string key = {}) {
    if (key.empty()) key = tenant_key(web::Url::parse(service_.url()).value());
    // Changes the entries in place, so those of other tenants stay. A failed assertion here leaves
    // only this helper, not the test.
    ASSERT_TRUE(update_token_store(store(), [&](TokenStoreEntries& entries) {
      entries[key] = {jwt, service_.jwks(), std::chrono::system_clock::now()};
    }));
  }
  // Needs a readable store with an entry for `key`: the loaded result is used without a check.
  StoredEntry stored(const std::string& key) { return (*load_token_store(store()))->at(key); }
  std::string tenant() const { return tenant_key(web::Url::parse(service_.url()).value()); }

  HostedService service_;
  TempDir dir_;
  std::filesystem::path store_path_ = dir_ / "auth.tok";
};

TEST_F(AuthClientTest, ValidStoredTokenNeedsNoRequestAndNoWrite) {
  store_token(service_.token(now_seconds() + 600));
  std::string before = read_bytes(store_path_);
  // A configured token does not force a renewal: the stored one wins while it is valid.
  auto session = get_valid_token(client("configured-token"));
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_EQ(session->sub, "user-1");
  EXPECT_EQ(session->name, "Ada Lovelace");
  EXPECT_EQ(session->email, "ada@example.com");
  EXPECT_TRUE(service_.requests().empty());
  EXPECT_EQ(read_bytes(store_path_), before);
}

TEST_F(AuthClientTest, StoredTokenWithinTheLeewayStillServes) {
  // Expired 30 seconds ago and with no API token to renew it, so success can only come from the
  // stored token. Other tests use an hour, which is past the leeway.
  store_token(service_.token(now_seconds() - 30));
  EXPECT_TRUE(get_valid_token(client()));
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(AuthClientTest, LoginStoresTheTokenAndTheNextRunSendsNothing) {
  auto session = login_task(client(), "api-token");
  ASSERT_TRUE(session) << session.error().display();
  ASSERT_EQ(service_.requests().size(), 2u);
  EXPECT_EQ(service_.requests()[0].headers.at("authorization"), "Bearer api-token");
  EXPECT_EQ(service_.requests()[1].target, "/jwks.json");
  // The API token goes to the exchange only; the key set is fetched without it.
  EXPECT_FALSE(service_.requests()[1].headers.contains("authorization"));
  EXPECT_EQ(stored(tenant()).jwks, service_.jwks());

  ASSERT_TRUE(get_valid_token(client()));
  EXPECT_EQ(service_.requests().size(), 2u) << "the second run is served from the store";
}

TEST_F(AuthClientTest, ExpiredTokenIsRenewedWithTheConfiguredToken) {
  // The stored token offers its own API token and a scope, but the configured one wins: the
  // request body stays empty and the scope is not carried over.
  std::string old = service_.token(now_seconds() - 3600, {{"mv_token", "stored-api-token"}, {"scope", "write"}});
  store_token(old);
  LogRecorder recorder;
  auto session = get_valid_token(client("configured-token"));
  ASSERT_TRUE(session) << session.error().display();
  auto requests = service_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/auth/jwt-tokens");
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer configured-token");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_FALSE(requests[0].headers.contains("content-type"));
  // This line is logged when the stored token's own API token is used, so its absence shows that
  // the other path ran.
  EXPECT_FALSE(recorder.saw("refreshing token"));
  EXPECT_NE(stored(tenant()).jwt, old);
  EXPECT_EQ((*load_token_store(store()))->size(), 1u);
}

TEST_F(AuthClientTest, ExpiredTokenIsRenewedWithItsOwnApiTokenAndScope) {
  struct Case {
    json extra;
    std::string body;
  } cases[] = {
      {{{"mv_token", "stored-api-token"}, {"scope", "write"}}, R"({"scope":"write"})"},
      {{{"mv_token", "stored-api-token"}, {"scope", "read"}}, R"({"scope":"read"})"},
      {{{"mv_token", "stored-api-token"}}, ""},
  };
  for (const auto& c : cases) {
    service_.answer_exchange([&](const RecordedRequest&) { return token_reply(service_.token(now_seconds() + 60)); });
    // Each round needs a fresh expired token, since the previous renewal left a valid one in the
    // store.
    store_token(service_.token(now_seconds() - 3600, c.extra));
    // Requests pile up over the rounds, two per renewal, so the exchange of this round sits at
    // index 0, 2, then 4.
    std::size_t before = service_.requests().size();
    LogRecorder recorder;
    auto session = get_valid_token(client());
    ASSERT_TRUE(session) << session.error().display();
    EXPECT_TRUE(recorder.saw("refreshing token"));
    auto exchange = service_.requests().at(before);
    EXPECT_EQ(exchange.headers.at("authorization"), "Bearer stored-api-token");
    EXPECT_EQ(exchange.body, c.body);
    if (!c.body.empty()) EXPECT_EQ(exchange.headers.at("content-type"), "application/json");
    else EXPECT_FALSE(exchange.headers.contains("content-type"));
  }
}

TEST_F(AuthClientTest, WithoutAnyApiTokenTheUserMustLogIn) {
  EXPECT_EQ(get_valid_token(client()).error(), AuthErrorKind::not_authenticated()) << "no store at all";
  store_token(service_.token(now_seconds() - 3600));
  EXPECT_EQ(get_valid_token(client()).error(), AuthErrorKind::not_authenticated()) << "no mv_token claim";
  store_token("not-a-token");
  EXPECT_EQ(get_valid_token(client()).error().display(), "invalid token: JWT decode failed: InvalidToken");
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(AuthClientTest, RenewalKeepsOtherTenantsAndEachRenewalReplacesTheEntry) {
  // Not a decodable token: entries of other tenants are carried along as they are.
  store_token("other.tenant.token", "https://other.example");
  StoredEntry other = stored("https://other.example");
  // The round is the indent of `dump`: 0, 1 and 2 give three texts of the same keys, so tokens
  // still verify while the stored text must follow.
  for (int round = 0; round < 3; ++round) {
    // Each round serves a new key set text, which must be stored with its token.
    std::string jwks = json::parse(service_.jwks()).dump(round);
    service_.answer_key_set([jwks](const RecordedRequest&) { return Answer{200, "OK", {}, jwks}; });
    store_token(service_.token(now_seconds() - 3600));
    ASSERT_TRUE(get_valid_token(client("configured-token")));
    EXPECT_EQ(stored(tenant()).jwks, jwks);
  }
  EXPECT_EQ(stored("https://other.example"), other);
  EXPECT_EQ((*load_token_store(store()))->size(), 2u);
}

TEST_F(AuthClientTest, ExchangeFailuresLeaveTheStoreAlone) {
  std::string jwt = service_.token(now_seconds() - 3600);
  store_token(jwt);
  std::string exchange = service_.url() + "/auth/jwt-tokens";
  // 401 and 403 mean a rejected token and get their own error; the other bad statuses are network
  // errors. `x.y` has two parts where a signed token has three. 1024 * 1024 + 1 bytes is one over
  // the limit.
  struct Case {
    Answer answer;
    std::string error;
  } cases[] = {
      {{401, "Unauthorized", {}, "go away"}, "not authorized to use Tamso: Merovant rejected the bearer token (HTTP 401)"},
      {{403, "Forbidden", {{"Content-Type", "application/json"}}, R"({"error":"no"})"},
       "not authorized to use Tamso: Merovant rejected the bearer token (HTTP 403)"},
      {{404, "Not Found", {}, ""}, "network error: HTTP status client error (404 Not Found) for url (" + exchange + ")"},
      {{502, "Bad Gateway", {}, ""}, "network error: HTTP status server error (502 Bad Gateway) for url (" + exchange + ")"},
      {{200, "OK", {}, "{}"}, "invalid token: unexpected token endpoint response: missing field `token`"},
      {token_reply("x.y"), "invalid token: JWT decode failed: InvalidToken"},
      {{200, "OK", {}, std::string(1024 * 1024 + 1, ' ')},
       "network error: request or response body error for url (" + exchange +
           "): the answer is longer than the limit of 1048576 bytes"},
  };
  for (const auto& c : cases) {
    service_.answer_exchange([&](const RecordedRequest&) { return c.answer; });
    auto session = get_valid_token(client("configured-token"));
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().display(), c.error);
    // The old entry stays in the store; a failed exchange neither drops it nor overwrites it with
    // the bad answer.
    EXPECT_EQ(stored(tenant()).jwt, jwt);
  }
}

// A `jwks_uri` must be absolute and name the configured host, and the port counts too: the first
// case differs in the port alone, which the message does not show.
TEST_F(AuthClientTest, KeySetFailuresStoreNothing) {
  std::size_t port = web::Url::parse(service_.url())->port().value();
  struct Case {
    json extra;  // claims of the issued token
    std::optional<Answer> key_set;
    std::string error;
    std::size_t requests;
  } cases[] = {
      {{{"jwks_uri", fmt::format("http://127.0.0.1:{}/jwks.json", port + 1)}}, std::nullopt,
       "invalid token: jwks_uri host '127.0.0.1' does not match configured Merovant host '127.0.0.1'", 1},
      {{{"jwks_uri", "https://keys.example/jwks.json"}}, std::nullopt,
       "invalid token: jwks_uri host 'keys.example' does not match configured Merovant host '127.0.0.1'", 1},
      {{{"jwks_uri", "/jwks.json"}}, std::nullopt, "invalid token: jwks_uri is not a valid URL: relative URL without a base", 1},
      {json::object(), Answer{401, "Unauthorized", {}, ""},
       "network error: HTTP status client error (401 Unauthorized) for url (KEYS)", 2},
      {json::object(), Answer{200, "OK", {}, std::string(1024 * 1024 + 1, ' ')},
       "network error: request or response body error for url (KEYS): the answer is longer than the limit of 1048576 "
       "bytes",
       2},
      {{{"aud", "web"}}, std::nullopt, "invalid token: JWT validation failed: InvalidAudience", 2},
      {{{"exp", now_seconds() - 3600}}, std::nullopt, "token has expired: run `tamso auth login` to re-authenticate", 2},
  };
  // One request means the address was refused before a fetch; two mean that the key set was
  // requested and then it or the token failed the check.
  for (const auto& c : cases) {
    HostedService service;
    service.answer_exchange([&](const RecordedRequest&) { return token_reply(service.token(now_seconds() + 600, c.extra)); });
    if (c.key_set) service.answer_key_set([&](const RecordedRequest&) { return *c.key_set; });
    AuthClient renewing = client("configured-token");
    // `client()` points at the fixture's service, so the URL has to be changed to the one of this
    // case.
    renewing.config.merovant_url = web::Url::parse(service.url()).value();
    auto session = get_valid_token(renewing);
    ASSERT_FALSE(session);
    std::string error = c.error;
    // `KEYS` marks the place of the key set's URL, which comes from the running service and so
    // cannot stand in the table.
    if (auto at = error.find("KEYS"); at != std::string::npos) error.replace(at, 4, service.url() + "/jwks.json");
    EXPECT_EQ(session.error().display(), error);
    EXPECT_EQ(service.requests().size(), c.requests) << c.error;
    // No entry was stored beforehand, so a file here would mean that a token had been saved before
    // it passed its checks.
    EXPECT_FALSE(std::filesystem::exists(store_path_));
  }
}

TEST_F(AuthClientTest, ExpiryBeyondTheCalendarGivesTheEpoch) {
  // An expiry the calendar cannot hold is no failure: the login succeeds and the session reports
  // the epoch, count 0.
  service_.answer_exchange([&](const RecordedRequest&) { return token_reply(service_.token(9'404'918'380'800)); });
  auto session = login_task(client(), "api-token");
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_EQ(session->expires_at.time_since_epoch().count(), 0);
}

TEST_F(AuthClientTest, LogsTheExchangeWithoutSecrets) {
  LogRecorder recorder;
  ASSERT_TRUE(login_task(client(), "secret-api-token"));
  auto lines = recorder.lines();
  std::vector<std::string> client_lines;
  for (const auto& line : lines) {
    // The secret is looked for in each recorded line; the exact comparison below takes the
    // client's lines alone, so other modules may log too.
    EXPECT_EQ(line.find("secret-api-token"), std::string::npos) << line;
    if (line.find("tamso_auth::client") != std::string::npos) client_lines.push_back(line);
  }
  EXPECT_EQ(client_lines, (std::vector<std::string>{
                              "DEBUG tamso_auth::client: exchanging Merovant bearer token for Tamso JWT url=" +
                                  service_.url() + "/auth/jwt-tokens",
                              "DEBUG tamso_auth::client: fetching JWKS url=" + service_.url() + "/jwks.json",
                              "INFO tamso_auth::client: authenticated successfully sub=user-1",
                          }));
}

}  // namespace
}  // namespace tamso::auth
