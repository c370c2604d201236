// The authentication step's background work against the hosted service's stand-in, with the
// token store in a scratch configuration directory.

#include "wizard/auth_tasks.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "auth/hosted_service.h"
#include "auth/tenant_key.h"
#include "auth/token_store.h"
#include "web/url.h"

namespace tamso::wizard {
namespace {

namespace fs = std::filesystem;
using auth::testing::HostedService;

// HOME, XDG_CONFIG_HOME and the working directory in a scratch folder for the length of a test.
class ScratchHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side out of each other's folder. Tests
    // within one process run in turn and reuse the same path.
    dir_ = fs::temp_directory_path() / ("wizard-auth-" + std::to_string(::getpid()));
    fs::remove_all(dir_);  // a crashed run may have left one
    fs::create_directories(dir_ / "config");
    // These are saved and then unset, so that values from the developer's shell cannot change a
    // result. The first two are set again below to point into the scratch folder.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "TAMSO_TENANT_URL", "MEROVANT_URL", "KELM_BROKER_BASE_URL"}) {
      const char* value = std::getenv(name);
      // Copied before unsetenv, which may invalidate the pointer. The optional keeps an unset
      // variable apart from an empty one, so TearDown can restore either.
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("HOME", dir_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    cwd_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leaves the scratch folder before it is deleted, as it is still the working directory.
    fs::current_path(cwd_);
    for (const auto& [name, value] : saved_) value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    fs::remove_all(dir_);
  }
  // Must follow the place where the code under test keeps its store below XDG_CONFIG_HOME; the
  // login test fails if the two drift apart.
  fs::path store_path() const { return dir_ / "config" / "tamso" / "auth.tok"; }

  fs::path dir_, cwd_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ScratchHome, StatusIsEmptyWithoutAStoredLogin) {
  const auto status = find_auth_status();
  EXPECT_EQ(status.status, AuthStatusInfo{});
  EXPECT_FALSE(status.url);
}

// A successful check is also the login: it writes the session to the store, and find_auth_status()
// then finds it there without being given a URL.
TEST_F(ScratchHome, LoginStoresTheSessionThatTheStatusThenFinds) {
  HostedService service;
  const auto checked = check_credentials(service.url(), "api-token");
  ASSERT_TRUE(checked.outcome) << checked.outcome.error();
  EXPECT_EQ(checked.outcome->user_name, "Ada Lovelace");
  EXPECT_EQ(checked.outcome->user_email, "ada@example.com");
  EXPECT_TRUE(fs::exists(store_path()));

  const auto status = find_auth_status();
  ASSERT_TRUE(status.url);
  EXPECT_EQ(status.status.tenant_url, status.url);
  EXPECT_EQ(status.status.user_name, "Ada Lovelace");
  EXPECT_TRUE(status.status.expires_at);
}

TEST_F(ScratchHome, AnExpiredStoredLoginStillShowsItsUserAndExpiry) {
  HostedService service;
  const std::int64_t past = 1'700'000'000;
  auth::TokenStoreEntries entries;
  // Lookup goes by tenant key, so the entry is filed under the key of the parsed service URL and
  // not under the URL text.
  entries[auth::tenant_key(web::Url::parse(service.url()).value())] =
      auth::StoredEntry{.jwt = service.token(past), .jwks = service.jwks(), .stored_at = {}};
  ASSERT_TRUE(auth::save_token_store({store_path(), std::nullopt}, entries));
  const auto status = find_auth_status();
  EXPECT_EQ(status.status.user_name, "Ada Lovelace");
  EXPECT_EQ(status.status.expires_at, std::chrono::sys_seconds(std::chrono::seconds(past)));
}

TEST_F(ScratchHome, FailedChecksSayWhy) {
  HostedService service;
  // The 403 only matters for the second row; the first has no scheme and already fails as a URL.
  service.answer_exchange([](const auto&) { return support::testing::Answer{403, "Forbidden", {}, ""}; });
  struct Case {
    std::string url;
    std::string message;
  };
  const Case cases[] = {
      {"tenant.example", "Invalid URL: "},
      {service.url(), "not authorized to use Tamso: Merovant rejected the bearer token (HTTP 403)"},
  };
  for (const Case& c : cases) {
    const auto checked = check_credentials(c.url, "api-token");
    ASSERT_FALSE(checked.outcome) << c.url;
    EXPECT_TRUE(checked.outcome.error().starts_with(c.message)) << checked.outcome.error();
    // The URL comes back unchanged even on failure. The screen needs it to tell whether a result
    // still belongs to the text in the field.
    EXPECT_EQ(checked.url, c.url);
  }
  EXPECT_FALSE(fs::exists(store_path()));
}

}  // namespace
}  // namespace tamso::wizard
