/*
 * Checks how a usage event is filled in before it is encoded: standard keys, the event's own
 * fields, platform and user. With an auth client the user comes from the claims of the tenant's
 * stored token, and the event details gain keys derived from that user. A token that cannot be
 * loaded costs only the user part and leaves a trace line. The first tests cover the digest and
 * the claim rules alone; the fixture tests go through a real store file, which must be written
 * before `collect` is called.
 */
#include "analytics/user_details.h"

#include <functional>

#include <gtest/gtest.h>

#include "analytics/trace_recorder.h"
#include "analytics/stored_tenant.h"
#include "config/system_info.h"

namespace tamso::analytics {
namespace {

using nlohmann::json;

constexpr std::string_view kDomain = "merovant.test";
const std::string kAdaDigest = "b5fc85e55755f9e0d030a10ab4429b6b2944855f9a0d60077fe832becbc41d72";
const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(EmailDigestTest, DigestsTheFullLowerCaseMapping) {
  // Spellings that differ only in case have to give one digest, or one user would be counted as
  // several; letters outside ASCII are included.
  const std::pair<std::string, std::string> cases[] = {
      {"ada@example.com", kAdaDigest},
      {"ADA@Example.COM", kAdaDigest},
      {"", kEmptyDigest},
      {"ÄDA@Example.COM", "23c4a344893d1b2046a3edf2a0c0f5039a08b2272983b7c6a10f9ddc2d01c603"},
      // U+0130 maps to "i" and a combining dot above under the full mapping, to "i" alone under the simple one.
      {"İ@X.IO", "e7fe2ea491a48653940340ed48da47e21703df24c69d99471c93e6a6225fcf1c"},
  };
  for (const auto& [email, digest] : cases) EXPECT_EQ(email_digest(email), digest) << email;
}

// A missing optional is a claim the token lacks, which the cases keep apart from an empty one.
auth::Claims claims(std::optional<std::string> org_id, std::optional<std::string> email, std::string iss) {
  auth::Claims claims;
  claims.sub = "user-1";
  claims.org_id = std::move(org_id);
  claims.email = std::move(email);
  claims.iss = std::move(iss);
  return claims;
}

TEST(UserDetailsFromClaimsTest, TakesUserOrganisationAndTenantFromTheClaims) {
  struct Case {
    const char* what;
    auth::Claims claims;
    UserDetails expected;
  };
  // The e-mail digest replaces `sub` only when the organisation is present and not empty; with no
  // e-mail it is the digest of the empty text. The tenant is the first label of the issuer's host,
  // and only below the domain: `eu.acme` in front of it gives `eu`, whereas the look-alike lacks
  // the separating dot and gives none. Port, path and case of the host do not matter.
  const Case cases[] = {
      {"organisation user", claims("org-9", "Ada@Example.com", "https://acme.merovant.test"),
       {kAdaDigest, "org-9", "acme", std::nullopt}},
      {"empty organisation", claims("", "ada@example.com", "https://acme.merovant.test"),
       {"user-1", "", "acme", std::nullopt}},
      {"organisation without e-mail", claims("org-9", std::nullopt, "https://x"),
       {kEmptyDigest, "org-9", std::nullopt, std::nullopt}},
      {"no organisation", claims(std::nullopt, "ada@example.com", "https://acme.merovant.test/path"),
       {"user-1", std::nullopt, "acme", std::nullopt}},
      {"several labels", claims(std::nullopt, std::nullopt, "https://eu.acme.merovant.test"),
       {"user-1", std::nullopt, "eu", std::nullopt}},
      {"host normalised by the URL parser", claims(std::nullopt, std::nullopt, "HTTPS://ACME.Merovant.TEST:8443"),
       {"user-1", std::nullopt, "acme", std::nullopt}},
      {"the domain itself", claims(std::nullopt, std::nullopt, "https://merovant.test"),
       {"user-1", std::nullopt, std::nullopt, std::nullopt}},
      {"a look-alike domain", claims(std::nullopt, std::nullopt, "https://acmemerovant.test"),
       {"user-1", std::nullopt, std::nullopt, std::nullopt}},
      {"no URL", claims(std::nullopt, std::nullopt, "acme.merovant.test"),
       {"user-1", std::nullopt, std::nullopt, std::nullopt}},
      {"IP address", claims(std::nullopt, std::nullopt, "http://10.0.0.1"),
       {"user-1", std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(user_details_from_claims(c.claims, kDomain), c.expected) << c.what;

  auth::Claims scoped = claims(std::nullopt, std::nullopt, "");
  scoped.scope = auth::TokenScope::Read;
  EXPECT_EQ(user_details_from_claims(scoped, kDomain).scope, "read");
  scoped.scope = auth::TokenScope::Write;
  EXPECT_EQ(user_details_from_claims(scoped, kDomain).scope, "write");
}

class CollectUserDetailsTest : public ::testing::Test {
 protected:
  // The token is looked up under the tenant's own key, so a test has to store one there first
  // unless it is after the failure path.
  UsageEvent collect(const Event& event) { return collect_user_details(event, "0.0.13", tenant_.client(), kDomain); }

  testing::TraceRecorder recorder_;
  testing::StoredTenant tenant_;
};

// Expected whatever happens to the user or the fields. Tests copy it and add what else they
// expect, so an extra key fails the comparison.
const json kStandardKeys = {{"app_name", "Contract Test"},
                            {"contract_source", "contract_tamso"},
                            {"user_agent", "Tamso/0.0.13"}};

TEST_F(CollectUserDetailsTest, WithoutClientHasNoUserAndOnlyTheStandardKeys) {
  UsageEvent usage = collect_user_details(TestExecuted{.contract_operation_count = 3, .contract_status = "passed"},
                                          "0.0.13", std::nullopt, kDomain);
  EXPECT_EQ(usage.event_name, "Tamso Test Executed");
  EXPECT_EQ(usage.user_details, std::nullopt);
  const config::OsType os = config::detect_os_type();
  EXPECT_EQ(usage.platform_details, (PlatformDetails{os.name, os.version, "x86_64", "0.0.13"}));
  json expected = kStandardKeys;
  expected["contract_operation_count"] = 3;
  expected["contract_status"] = "passed";
  EXPECT_EQ(usage.event_details, expected);
  // Without a client there is no token to load, hence no trace line, unlike an unusable store.
  EXPECT_TRUE(recorder_.of("tamso_analytics").empty());
}

TEST_F(CollectUserDetailsTest, DetailsThatCannotBecomeJsonLeaveOnlyTheStandardKeys) {
  // The field cannot be written as JSON; the event is still made, with its own fields dropped.
  UsageEvent usage = collect_user_details(PromptGenerated{.contract_prompt_type = "\xff"}, "0.0.13", std::nullopt,
                                          kDomain);
  EXPECT_EQ(usage.event_details, kStandardKeys);
}

TEST_F(CollectUserDetailsTest, StoredOrganisationTokenGivesDigestTenantAndOrganisation) {
  tenant_.store_token(
      auth::testing::now_seconds() + 600,
      {{"orgId", "org-9"}, {"iss", "https://acme.merovant.test"}, {"scope", "write"}, {"mv_token", "mv-secret"}});
  UsageEvent usage = collect(TestExecuted{});
  EXPECT_EQ(usage.user_details, (UserDetails{kAdaDigest, "org-9", "acme", "write"}));
  // `organization` is the token's organisation id when there is one; it takes precedence over a
  // name made from the tenant.
  json expected = kStandardKeys;
  expected["analytics_id"] = kAdaDigest;
  expected["contract_tenant"] = "acme";
  expected["organization"] = "org-9";
  EXPECT_EQ(usage.event_details, expected);
  EXPECT_TRUE(recorder_.messages("tamso_analytics").empty());
  // The API token inside the signed token stays out of the event.
  EXPECT_EQ(encode_usage_event(usage).value().find("mv-secret"), std::string::npos);
}

TEST_F(CollectUserDetailsTest, TenantWithoutOrganisationNamesTheOrganisationAfterTheTenant) {
  tenant_.store_token(auth::testing::now_seconds() + 600, {{"iss", "https://acme.merovant.test"}});
  UsageEvent usage = collect(ProjectInitialized{});
  EXPECT_EQ(usage.user_details, (UserDetails{"user-1", std::nullopt, "acme", std::nullopt}));
  EXPECT_EQ(usage.event_details["analytics_id"], "user-1");
  // Made from the tenant: `merovant-` plus `acme`.
  EXPECT_EQ(usage.event_details["organization"], "merovant-acme");
}

TEST_F(CollectUserDetailsTest, UserWithoutTenantOrOrganisationHasNoOrganisationKey) {
  // The client's own URL has the tenant `acme`, yet no tenant is reported: it is taken from the
  // issuer, which lies outside the domain here.
  tenant_.store_token(auth::testing::now_seconds() + 600, json::object());  // issuer https://tenant.example
  UsageEvent usage = collect(ProjectInitialized{});
  json expected = kStandardKeys;
  expected["analytics_id"] = "user-1";
  EXPECT_EQ(usage.event_details, expected);
}

TEST_F(CollectUserDetailsTest, UnusableStoreCostsTheUserDetailsAndLeavesOneTraceLine) {
  const std::string not_authenticated =
      "could not load auth token for analytics: not authenticated: run `tamso auth login` to authenticate";
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string line;
  };
  // A missing file and a file without the tenant's entry give the same line. The expired token is
  // reported and not renewed, although the client's configuration holds an API token.
  const Case cases[] = {
      {"no store file", [] {}, not_authenticated},
      {"no entry for the tenant",
       [&] {
         tenant_.store_token(auth::testing::now_seconds() + 600, json::object(), "https://other.merovant.test");
       },
       not_authenticated},
      {"expired token", [&] { tenant_.store_token(auth::testing::now_seconds() - 600, json::object()); },
       "could not load auth token for analytics: token has expired: run `tamso auth login` to re-authenticate"},
  };
  for (const auto& c : cases) {
    // Clears what the previous case stored; removing a file that is not there is no error.
    tenant_.remove_store();
    c.prepare();
    // Records of earlier cases stay in the recorder, so only the growth by one counts.
    auto before = recorder_.of("tamso_analytics").size();
    UsageEvent usage = collect(TestExecuted{});
    EXPECT_EQ(usage.user_details, std::nullopt) << c.what;
    EXPECT_EQ(usage.event_details, kStandardKeys) << c.what;
    auto records = recorder_.of("tamso_analytics");
    ASSERT_EQ(records.size(), before + 1) << c.what;
    EXPECT_EQ(records.back().message, c.line);
    EXPECT_EQ(records.back().level, log::Level::Trace);
  }
}

}  // namespace
}  // namespace tamso::analytics
