#include "auth/auth_setup.h"

#include <gtest/gtest.h>

#include "auth/hosted_service.h"
#include "auth/log_recorder.h"
#include "auth/temp_dir.h"
#include "auth/tenant_key.h"
#include "auth/token_store.h"

namespace tamso::auth {
namespace {

using support::testing::Answer;
using testing::HostedService;
using testing::LogRecorder;
using testing::now_seconds;
using support::testing::RecordedRequest;
using testing::TempDir;

// The settings and store_token() must use the same material, or setup_auth could not read the
// entry that a test has written.
const std::string kMaterial = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01";

// The tenant stays unset here, so each test states its own; a test that sets none exercises the
// missing configuration.
class AuthSetupTest : public ::testing::Test {
 protected:
  AuthSetupTest() {
    settings_.token_store = (dir_ / "auth.tok").string();
    settings_.token_store_key_material = kMaterial;
  }
  // The entry is filed under the key derived from the service URL, so it is found only when the
  // test's tenant is that same URL. The key set is stored beside the token, which lets the token
  // be validated without fetching anything.
  void store_token(const std::string& jwt) {
    std::string key = tenant_key(web::Url::parse(service_.url()).value());
    ASSERT_TRUE(update_token_store({dir_ / "auth.tok", kMaterial}, [&](TokenStoreEntries& entries) {
      entries[key] = {jwt, service_.jwks(), std::chrono::system_clock::now()};
    }));
  }

  HostedService service_;
  TempDir dir_;
  config::Settings settings_;
};

TEST_F(AuthSetupTest, NoTenantGivesTheConfigBlock) {
  // The recorder captures only while it lives, so it has to exist before setup_auth runs.
  LogRecorder recorder;
  auto outcome = setup_auth(settings_, false);
  EXPECT_FALSE(outcome.proceed);
  const std::string error =
      "configuration error: no Merovant URL configured: supply the tenant URL as in 'tamso auth login <URL>', or set "
      "the TAMSO_TENANT_URL environment variable, or add a [tenant] section to the tamso.config configuration file.";
  EXPECT_EQ(outcome.report, "\nERROR: Could not initialise the authentication config: " + error +
                                "\n\nConsider re-authenticating to continue using Tamso.\n\nRun:\n  tamso auth login\n");
  // Searches for the one record instead of comparing the whole list, so other log lines don't
  // break the test.
  EXPECT_NE(std::find(recorder.lines().begin(), recorder.lines().end(),
                      "ERROR verifier_cli: Could not initialise the authentication config: " + error),
            recorder.lines().end());
}

TEST_F(AuthSetupTest, InvalidTenantUrlGivesTheConfigBlock) {
  // Without a scheme the text parses as a relative URL, which has no base to resolve against. The
  // report keeps that parser message.
  settings_.tenant = config::Tenant{"tenant.example", std::nullopt};
  auto outcome = setup_auth(settings_, false);
  EXPECT_FALSE(outcome.proceed);
  EXPECT_EQ(outcome.report,
            "\nERROR: Could not initialise the authentication config: configuration error: invalid [tenant].url: "
            "relative URL without a base\n\nConsider re-authenticating to continue using Tamso.\n\nRun:\n  tamso "
            "auth login\n");
}

TEST_F(AuthSetupTest, ValidStoredTokenProceedsWithoutRequest) {
  settings_.tenant = config::Tenant{service_.url(), std::nullopt};
  // Expiry lies 600 seconds ahead, so the stored token alone is enough: the report stays empty and
  // the service sees no request.
  store_token(service_.token(now_seconds() + 600));
  auto outcome = setup_auth(settings_, true);
  EXPECT_TRUE(outcome.proceed);
  EXPECT_EQ(outcome.report, "");
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(AuthSetupTest, ExpiredTokenWithoutApiTokenAsksForLogin) {
  settings_.tenant = config::Tenant{service_.url(), std::nullopt};
  // An hour past expiry is far beyond the sixty seconds of leeway that validation grants, so the
  // token can't be accepted by a slow or fast run.
  store_token(service_.token(now_seconds() - 3600));
  // Styling may change only the escape codes, red for the word ERROR and bold for the command; the
  // wording must be the same in both rounds.
  for (bool styled : {false, true}) {
    auto outcome = setup_auth(settings_, styled);
    EXPECT_FALSE(outcome.proceed);
    std::string error = styled ? "\x1b[31mERROR\x1b[0m" : "ERROR";
    std::string login = styled ? "\x1b[1mtamso auth login\x1b[0m" : "tamso auth login";
    EXPECT_EQ(outcome.report, "\n" + error +
                                  ": Could not authenticate with Merovant: not authenticated: run `tamso auth login` "
                                  "to authenticate\n\nTry re-authenticating to continue using Tamso.\n\nRun:\n  " +
                                  login + "\n");
  }
  // With no API token configured there is nothing to exchange, so even two failed rounds must not
  // contact the tenant.
  EXPECT_TRUE(service_.requests().empty());
}

TEST_F(AuthSetupTest, RejectedApiTokenPointsAtTheSettings) {
  settings_.tenant = config::Tenant{service_.url(), "wrong-token"};
  store_token(service_.token(now_seconds() - 3600));
  // The expired token forces a renewal, and the exchange refuses it. Since the API token came from
  // the settings, the advice is to check the URL and token, not to log in again.
  service_.answer_exchange([](const RecordedRequest&) { return Answer{401, "Unauthorized", {}, ""}; });
  auto outcome = setup_auth(settings_, false);
  EXPECT_FALSE(outcome.proceed);
  EXPECT_EQ(outcome.report,
            "\nERROR: Could not authenticate with Merovant: not authorized to use Tamso: Merovant rejected the bearer "
            "token (HTTP 401)\n\nCheck that Merovant URL and token are correct.\n");
}

TEST_F(AuthSetupTest, RenewalWithTheConfiguredTokenProceeds) {
  settings_.tenant = config::Tenant{service_.url(), "api-token"};
  auto outcome = setup_auth(settings_, false);
  EXPECT_TRUE(outcome.proceed) << outcome.report;
  // The store starts empty, so both the token and its key set must come from the service, which
  // makes two requests.
  EXPECT_EQ(service_.requests().size(), 2u);
}

TEST_F(AuthSetupTest, UnresponsiveTenantFailsInsteadOfHanging) {
  settings_.tenant = config::Tenant{service_.url(), "api-token"};
  service_.answer_exchange([](const RecordedRequest&) { return Answer{.hang = true}; });
  auto outcome = setup_auth(settings_, false, AuthHttpTimeouts{std::chrono::milliseconds(2000), std::chrono::milliseconds(200)});
  EXPECT_FALSE(outcome.proceed);
  // Only the start is compared, because the rest of a network error can contain the server's
  // changing port.
  EXPECT_TRUE(outcome.report.starts_with("\nERROR: Could not authenticate with Merovant: network error: "))
      << outcome.report;
}

}  // namespace
}  // namespace tamso::auth
