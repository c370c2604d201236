#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "web/http_client.h"

namespace tamso::support::testing {
namespace {

using namespace std::chrono_literals;

// Only the benchmarks keep connections open in cpp-httplib's mode; the tests of the servers' users
// all close them. A client's later requests reuse its connection only when the server keeps it,
// and each record names the connection that carried it.
TEST(LoopbackServer, KeepAliveDecidesWhetherRequestsShareAConnection) {
  struct Case {
    bool keep_alive;
    std::vector<int> carriers;  // the connection of each request, in order
  } cases[] = {
      {false, {1, 2, 3}},
      {true, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    LoopbackServer server([](const RecordedRequest&) { return Answer{200, "OK", {}, "pong"}; },
                          {.keep_alive = c.keep_alive});
    web::ClientOptions options;
    options.proxy = web::ProxySettings::none();
    options.timeout = 20s;
    const auto client = web::HttpClient::create(options);
    ASSERT_TRUE(client);
    web::Request request;
    request.url = *web::Url::parse(server.url("/ping"));
    for (std::size_t i = 0; i < c.carriers.size(); ++i) {
      const auto response = client->send(request);
      ASSERT_TRUE(response) << response.error().error().full();
      EXPECT_EQ(response->body, "pong");
    }
    std::vector<int> carriers;
    for (const RecordedRequest& recorded : server.requests()) carriers.push_back(recorded.connection);
    EXPECT_EQ(carriers, c.carriers) << c.keep_alive;
    EXPECT_EQ(server.connections(), c.carriers.back()) << c.keep_alive;
  }
}

}  // namespace
}  // namespace tamso::support::testing
