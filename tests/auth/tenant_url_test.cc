#include "auth/tenant_url.h"

#include <gtest/gtest.h>

#include "auth/log_recorder.h"
#include "auth/temp_dir.h"

namespace tamso::auth {
namespace {

using testing::LogRecorder;
using testing::TempDir;

const std::string kMaterial = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01";

web::Url url(std::string_view text) { return web::Url::parse(text).value(); }

class ResolveTenantTest : public ::testing::Test {
 protected:
  ResolveTenantTest() {
    settings_.token_store = (dir_ / "auth.tok").string();
    settings_.token_store_key_material = kMaterial;
  }
  void store(const std::string& key, std::int64_t seconds, std::int64_t nanos = 0) {
    ASSERT_TRUE(update_token_store({dir_ / "auth.tok", kMaterial}, [&](TokenStoreEntries& entries) {
      entries[key] = {"jwt", "jwks", UtcTime(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos))};
    }));
  }
  std::string resolve_error() {
    auto config = resolve_tenant_url(settings_, std::nullopt);
    return config ? "resolved " + config->merovant_url.href() : config.error().display();
  }

  TempDir dir_;
  config::Settings settings_;
};

TEST_F(ResolveTenantTest, ExplicitUrlWinsWithoutOpeningTheStore) {
  store("https://stored.example", 100);
  settings_.tenant = config::Tenant{"https://configured.example", "api-token"};
  LogRecorder recorder;
  auto config = resolve_tenant_url(settings_, url("https://explicit.example/x"));
  ASSERT_TRUE(config);
  EXPECT_EQ(config->merovant_url.href(), "https://explicit.example/x");
  EXPECT_EQ(config->bearer_token, "api-token");
  EXPECT_EQ(config->token_path, settings_.token_store);
  EXPECT_EQ(recorder.lines(), (std::vector<std::string>{
                                  "TRACE tamso_auth::config: resolving Merovant URL from settings",
                                  "DEBUG tamso_auth::config: using explicitly supplied Merovant URL "
                                  "merovant_url=https://explicit.example/x",
                              }));
}

TEST_F(ResolveTenantTest, ConfiguredUrlIsParsedAndNeverFallsBack) {
  store("https://stored.example", 100);
  struct Case {
    std::string configured, result;
  } cases[] = {
      {"https://configured.example/base", "resolved https://configured.example/base"},
      {"", "configuration error: invalid [tenant].url: relative URL without a base"},
      {"https://host:99999", "configuration error: invalid [tenant].url: invalid port number"},
  };
  for (const auto& c : cases) {
    settings_.tenant = config::Tenant{c.configured, std::nullopt};
    EXPECT_EQ(resolve_error(), c.result) << c.configured;
  }
}

TEST_F(ResolveTenantTest, NewestStoredEntryDecides) {
  store("https://older.example", 200, 1);
  store("http://127.0.0.1:8080", 200, 2);
  store("https://oldest.example", 100);
  settings_.tenant = config::Tenant{std::nullopt, "api-token"};
  LogRecorder recorder;
  auto config = resolve_tenant_url(settings_, std::nullopt);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->merovant_url.href(), "http://127.0.0.1:8080/");
  EXPECT_EQ(config->bearer_token, "api-token");
  EXPECT_TRUE(recorder.saw("resolved Merovant URL from single stored JWT"));
  EXPECT_NE(std::find(recorder.lines().begin(), recorder.lines().end(),
                      "INFO tamso_auth::config: resolved Merovant URL from single stored JWT "
                      "merovant_url=http://127.0.0.1:8080"),
            recorder.lines().end());
}

TEST_F(ResolveTenantTest, InvalidNewestKeyIsAnError) {
  store("https://good.example", 100);
  store("https://bad host", 200);
  EXPECT_EQ(resolve_error(), "configuration error: invalid stored JWT URL: invalid domain character");
}

TEST_F(ResolveTenantTest, NothingFoundNamesTheWaysToConfigure) {
  const std::string expected =
      "configuration error: no Merovant URL configured: supply the tenant URL as in 'tamso auth login <URL>', or set "
      "the TAMSO_TENANT_URL environment variable, or add a [tenant] section to the tamso.config configuration file.";
  EXPECT_EQ(resolve_error(), expected) << "no store file";
  ASSERT_TRUE(save_token_store({dir_ / "auth.tok", kMaterial}, {}));
  EXPECT_EQ(resolve_error(), expected) << "empty store";
  settings_.token_store_key_material = "another key material";
  store("https://stored.example", 100);
  EXPECT_EQ(resolve_error(), expected) << "store under other key material";
  EXPECT_TRUE(std::filesystem::exists(dir_ / "auth.tok")) << "a store that cannot be read is left as it is";
}

TEST_F(ResolveTenantTest, RelativeStorePathIsUsedUnchanged) {
  store("https://stored.example", 100);
  settings_.token_store = "auth.tok";
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  auto config = resolve_tenant_url(settings_, std::nullopt);
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->merovant_url.href(), "https://stored.example/");
  EXPECT_EQ(config->token_path, "auth.tok");
}

}  // namespace
}  // namespace tamso::auth
