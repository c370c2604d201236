/*
 * Sends analytics events to a loopback HTTP server and checks what arrives there and what the log
 * says. A client made from settings goes to `send_usage_event` together with the event, an
 * optional auth client that supplies the user, and a flag telling whether to wait. With the flag
 * set, requests and log records can be compared as soon as the call returns; without it the test
 * must wait for the record and then for the thread. The failure cases are told apart by their
 * trace records.
 */
#include "analytics/usage_client.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "analytics/stored_tenant.h"
#include "analytics/trace_recorder.h"
#include "config/system_info.h"
#include "support/loopback_server.h"
#include "web/closed_port.h"

namespace tamso::analytics {
namespace {

using web::testing::closed_port;
using support::testing::Answer;
using support::testing::LoopbackServer;
using support::testing::RecordedRequest;
using nlohmann::json;

constexpr std::string_view kTarget = "tamso_analytics";
const std::string kApiKey = "0123456789abcdefghij0123456789ABCDEFGHIJ";

// The endpoint stays a text, so tests can pass one that does not parse. The domain has to be the
// parent of the tenant's host: `acme.` in front of it is what yields the tenant `acme`.
config::Settings settings_for(std::string endpoint) {
  config::Settings settings;
  settings.metrics_endpoint_url = std::move(endpoint);
  settings.metrics_api_key = kApiKey;
  settings.hosted_service_domain = "merovant.test";
  return settings;
}


// Names of this process's threads.
std::vector<std::string> thread_names() {
  // Linux lists each thread as a directory under /proc/self/task, with its name in `comm`. A
  // thread that ends between the listing and the read gives no line and is left out.
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

// Waits until no thread named "analytics" is left, so a detached one cannot outlive the test.
bool analytics_threads_ended() {
  // 2000 tries 10 ms apart give up after about 20 seconds.
  for (int tries = 0; tries < 2000; ++tries) {
    if (std::ranges::count(thread_names(), "analytics") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The platform members as this machine encodes them.
std::string platform_json() {
  const config::OsType os = config::detect_os_type();
  // `dump()` adds quotes and escapes to the detected texts; the doubled braces are fmt's way to
  // write one. The version must equal the one `client()` passes.
  return fmt::format(R"({{"osName":{},"osVersion":{},"arch":"x86_64","appVersion":"0.0.13"}})", json(os.name).dump(),
                     json(os.version).dump());
}

const TestExecuted kSample{.contract_operation_count = 12,
                           .contract_source_types = TextList{"openapi", "lua"},
                           .contract_plugins = TextList{"http"},
                           .contract_status = "failed",
                           .contract_filters_used = TextList{},
                           .contract_tamso_arguments = TextList{"server-url", "generate-fix-prompt"}};

class UsageClientTest : public ::testing::Test {
 protected:
  // A client of the metrics sink; short limits keep the failure cases quick.
  UsageClient client() const {
    return usage_client_new(settings_for(sink_.url()), std::nullopt, "0.0.13", {std::chrono::seconds(2),
                                                                                     std::chrono::seconds(5)});
  }
  std::vector<std::string> messages() const { return recorder_.messages(std::string(kTarget)); }

  // Declared first, so it records before the other members exist and is destroyed after them.
  testing::TraceRecorder recorder_;
  testing::StoredTenant tenant_;
  std::function<Answer(const RecordedRequest&)> answer_ = [](const RecordedRequest&) {
    return Answer{200, "OK", {}, "{\"ignored\":true}"};
  };
  // The handler looks up `answer_` for each request, so a test can swap it after the server has
  // started. Declared last, the server is destroyed before the function it calls.
  LoopbackServer sink_{[this](const RecordedRequest& request) { return answer_(request); }};
};

TEST_F(UsageClientTest, PostsTheEncodedEventWithItsTwoHeaders) {
  const std::string token = tenant_.store_token(
      auth::testing::now_seconds() + 600,
      {{"orgId", "org-9"}, {"iss", "https://acme.merovant.test"}, {"scope", "read"}, {"mv_token", "mv-secret"}});
  send_usage_event(client(), kSample, tenant_.client(), true);

  const std::string digest = "b5fc85e55755f9e0d030a10ab4429b6b2944855f9a0d60077fe832becbc41d72";
  // Compared as text, so order counts: the outer members come in a fixed order, the event details
  // sorted by key. An organisation user is identified by the e-mail digest, which therefore
  // appears twice, as `userId` and as `analytics_id`. The sample's empty filter list is present
  // and so shows as `[]`.
  const std::string body =
      R"({"eventName":"Tamso Test Executed",)"
      R"("userDetails":{"userId":")" + digest + R"(","orgId":"org-9","tenantId":"acme","scope":"read"},)"
      R"("platformDetails":)" + platform_json() + "," +
      R"("eventDetails":{"analytics_id":")" + digest + R"(","app_name":"Contract Test",)"
      R"("contract_filters_used":[],"contract_operation_count":12,"contract_plugins":["http"],)"
      R"("contract_source":"contract_tamso","contract_source_types":["openapi","lua"],"contract_status":"failed",)"
      R"("contract_tamso_arguments":["server-url","generate-fix-prompt"],"contract_tenant":"acme",)"
      R"("organization":"org-9","user_agent":"Tamso/0.0.13"}})";
  const auto requests = sink_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/");
  EXPECT_EQ(request.body, body);
  // Only Content-Type and x-api-key are ours; the rest are the HTTP client's own.
  std::set<std::string> names;
  for (const auto& [name, value] : request.headers) names.insert(name);
  // Comparing the whole set also catches a header that was added, which single lookups would miss.
  EXPECT_EQ(names, (std::set<std::string>{"accept", "accept-encoding", "content-length", "content-type", "host",
                                          "x-api-key"}));
  EXPECT_EQ(request.headers.at("content-type"), "application/json");
  EXPECT_EQ(request.headers.at("x-api-key"), kApiKey);
  EXPECT_EQ(request.headers.at("host"), fmt::format("127.0.0.1:{}", sink_.port()));

  const auto records = recorder_.of(std::string(kTarget));
  ASSERT_EQ(messages(), (std::vector<std::string>{"sending analytics event", "analytics payload",
                                                  "analytics event sent successfully"}));
  EXPECT_EQ(records[0].fields, (std::map<std::string, std::string>{{"event", "Tamso Test Executed"},
                                                                   {"user_id", digest}}));
  EXPECT_EQ(records[1].fields.at("payload"), body);
  for (const auto& record : records) {
    EXPECT_EQ(record.level, log::Level::Trace);
    EXPECT_EQ(record.thread, "analytics");
  }
  // Neither the signed token, the API token inside it nor the metrics key reaches a log line.
  for (const auto& record : recorder_.records()) {
    // The payload is logged as a field, so the message alone would not show a leak; field values
    // are joined to it before the search.
    std::string text = record.message;
    for (const auto& [name, value] : record.fields) text += " " + value;
    for (const std::string& secret : {token, std::string("mv-secret"), kApiKey})
      EXPECT_EQ(text.find(secret), std::string::npos) << record.message;
  }
}

// Without an auth client the event loses `userDetails` and also the keys derived from the user:
// `analytics_id`, `contract_tenant` and `organization`.
TEST_F(UsageClientTest, WithoutUserTheEventHasNoUserDetails) {
  send_usage_event(client(), PromptGenerated{.contract_prompt_type = "fix"}, std::nullopt, true);
  const auto requests = sink_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"eventName":"Tamso Prompt Generated","platformDetails":)" + platform_json() +
                                  R"(,"eventDetails":{"app_name":"Contract Test","contract_prompt_type":"fix",)"
                                  R"("contract_source":"contract_tamso","user_agent":"Tamso/0.0.13"}})");
  EXPECT_EQ(recorder_.of(std::string(kTarget)).at(0).fields.at("user_id"), "<none>");
}

TEST_F(UsageClientTest, ErrorStatusIsLoggedOnceWithoutRetry) {
  answer_ = [](const RecordedRequest&) { return Answer{500, "Oops", {}, "down"}; };
  send_usage_event(client(), kSample, std::nullopt, true);
  EXPECT_EQ(sink_.requests().size(), 1u);
  const auto records = recorder_.of(std::string(kTarget));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].message, "metrics endpoint returned non-success status");
  // The logged reason comes from the code 500; the server's own phrase `Oops` and its body are not
  // repeated.
  EXPECT_EQ(records[2].fields, (std::map<std::string, std::string>{{"status", "500 Internal Server Error"}}));
}

TEST_F(UsageClientTest, NothingIsLoggedAboveTrace) {
  // Replaces the Trace filter the recorder installed; the recorder's destructor installs an Info
  // one, so the change does not reach later tests.
  log::set_filter(log::Filter(log::Level::Debug));
  answer_ = [](const RecordedRequest&) { return Answer{500, "Internal Server Error", {}, ""}; };
  send_usage_event(client(), kSample, tenant_.client(), true);  // the store is missing as well
  // Shows that the log is empty although a request went out, not because nothing was sent.
  EXPECT_EQ(sink_.requests().size(), 1u);
  EXPECT_TRUE(messages().empty());
}

TEST_F(UsageClientTest, UnreachableOrSilentEndpointOnlyLogsAFailure) {
  answer_ = [](const RecordedRequest&) { return Answer{.hang = true}; };
  const std::string dead = fmt::format("http://127.0.0.1:{}", closed_port());
  struct Case {
    const char* what;
    UsageClient client;
    std::string error;
  };
  // A refused connection and a timeout give the same text. The URL in it has the parser's trailing
  // slash, hence the `/` after an address that was given without one.
  const Case cases[] = {
      {"nothing listens", usage_client_new(settings_for(dead), std::nullopt, "0.0.13"),
       fmt::format("error sending request for url ({}/)", dead)},
      // The sink never answers: only the overall limit ends the request.
      {"no answer",
       usage_client_new(settings_for(sink_.url()), std::nullopt, "0.0.13",
                        {std::chrono::seconds(2), std::chrono::milliseconds(300)}),
       fmt::format("error sending request for url ({}/)", sink_.url())},
  };
  for (const auto& c : cases) {
    // The recorder keeps the records of earlier cases, so the count is relative: 0 before the
    // first case, 3 before the second, with three records added by each.
    auto before = recorder_.of(std::string(kTarget)).size();
    send_usage_event(c.client, kSample, std::nullopt, true);  // returns: that is the point
    const auto records = recorder_.of(std::string(kTarget));
    ASSERT_EQ(records.size(), before + 3) << c.what;
    EXPECT_EQ(records.back().message, "failed to send analytics event") << c.what;
    EXPECT_EQ(records.back().fields, (std::map<std::string, std::string>{{"error", c.error}})) << c.what;
  }
}

// Only the status is looked at: a longer answer is cut at the limit instead of filling the memory.
TEST_F(UsageClientTest, AnAnswerPastTheLimitOnlyLogsAFailure) {
  // 64 * 1024 + 1 is 65537 bytes, one more than the limit in the expected message.
  answer_ = [](const RecordedRequest&) { return Answer{.body = std::string(64 * 1024 + 1, 'x')}; };
  send_usage_event(usage_client_new(settings_for(sink_.url()), std::nullopt, "0.0.13"), kSample, std::nullopt,
                   true);
  const auto records = recorder_.of(std::string(kTarget));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().message, "failed to send analytics event");
  EXPECT_EQ(records.back().fields,
            (std::map<std::string, std::string>{
                {"error", fmt::format("request or response body error for url ({}/): the answer is longer than the "
                                      "limit of 65536 bytes",
                                      sink_.url())}}));
}

// An endpoint from the caller wins over the setting, and a setting that does not parse as a URL
// gives the local fallback instead of an error. Parsing adds the trailing slash to an address
// without a path.
TEST_F(UsageClientTest, ChoosesTheEndpointFromTheCallerTheSettingOrTheFallback) {
  const auto explicit_url = web::Url::parse("https://metrics.example/ingest").value();
  const std::tuple<std::string, std::optional<web::Url>, std::string> cases[] = {
      {"https://metrics.example", std::nullopt, "https://metrics.example/"},
      {"https://setting.example", explicit_url, "https://metrics.example/ingest"},
      {"not a URL", std::nullopt, "http://localhost:0/"},
      {"", std::nullopt, "http://localhost:0/"},
  };
  for (const auto& [setting, endpoint, href] : cases) {
    const UsageClient made = usage_client_new(settings_for(setting), endpoint, "1.2.3");
    EXPECT_EQ(made.endpoint.href(), href) << setting;
    EXPECT_EQ(made.app_version, "1.2.3");
    EXPECT_EQ(made.api_key, kApiKey);
    EXPECT_EQ(made.hosted_service_domain, "merovant.test");
  }
}

// Settings that name no metrics host send nothing off the machine.
TEST_F(UsageClientTest, UnsetSettingsUseTheLocalFallbackWithoutAKey) {
  const UsageClient made = usage_client_new(config::Settings{}, std::nullopt, "1.2.3");
  EXPECT_EQ(made.endpoint.href(), "http://localhost:0/");
  EXPECT_EQ(made.api_key, "");
}

// Nothing can be reached on port 0, so the request fails on this machine and the caller needs no
// special case for a bad endpoint setting.
TEST_F(UsageClientTest, FallbackEndpointTurnsEverySendIntoALoggedFailure) {
  send_usage_event(usage_client_new(settings_for("::nonsense::"), std::nullopt, "0.0.13"), kSample, std::nullopt,
                   true);
  EXPECT_EQ(messages().back(), "failed to send analytics event");
  EXPECT_TRUE(sink_.requests().empty());
}

TEST_F(UsageClientTest, WithoutWaitingReturnsWhileTheRequestIsStillOpen) {
  std::promise<void> release;
  // A `std::function` needs a copyable target, which a lambda holding a promise or a plain future
  // is not; the shared future can be captured by value.
  std::shared_future<void> released = release.get_future().share();
  answer_ = [released](const RecordedRequest&) {
    released.wait();
    return Answer{};
  };
  // The sink holds the request until released, so a send that waited would never return here.
  send_usage_event(client(), kSample, std::nullopt, false);
  EXPECT_FALSE(recorder_.saw_any("analytics event sent successfully"));
  EXPECT_EQ(std::ranges::count(thread_names(), "analytics"), 1);
  // Has to come before the waits: with the sink still blocked the record would not arrive, and
  // `wait_for` would run into its 20-second bound.
  release.set_value();
  EXPECT_TRUE(recorder_.wait_for("analytics event sent successfully"));
  // The record is written before the thread ends, so seeing it is not enough; the thread must be
  // gone before the fixture is torn down.
  EXPECT_TRUE(analytics_threads_ended());
}

}  // namespace
}  // namespace tamso::analytics
