#include "plugin_manager/http_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugin_manager/fake_plugin.h"
#include "plugin_manager/wit/log_capture_fixture.h"
#include "web/client_test_server.h"
#include "web/closed_port.h"

namespace tamso::plugin_manager {
namespace {

using web::testing::closed_port;
using models::DataValue;
using testing::map_of;
using testing::str;
using ::testing::HasSubstr;
using ::testing::Not;

DataValue bytes_of(std::string_view text) { return DataValue::from_byte_slice(text); }


class HttpHostTest : public ::testing::Test {
 protected:
  std::expected<DataValue, std::string> send(const DataValue& request) {
    return execute_http_request(request, HttpHostOptions{"0.0.13", web::ProxySettings::none()});
  }

  // The request target that reached the server for `request`.
  std::string target_sent(const DataValue& request) {
    const auto response = send(request);
    EXPECT_TRUE(response.has_value()) << response.error();
    const std::string head = server_.last_request().head;
    const auto first_space = head.find(' ');
    return head.substr(first_space + 1, head.find(' ', first_space + 1) - first_space - 1);
  }

  std::string base(std::string_view path = "") { return server_.url(path); }

  std::vector<log::Record> records_at(log::Level level) const {
    std::vector<log::Record> found;
    for (const auto& record : logs_.records()) {
      if (record.level == level && record.target == "plugin_manager::plugins") found.push_back(record);
    }
    return found;
  }

  wit::LogCapture logs_;
  support::testing::LoopbackServer server_ = web::testing::client_test_server();
};

TEST_F(HttpHostTest, UrlIsBuiltFromBaseUriPathAndQuery) {
  struct Case {
    std::string base_path;
    std::optional<DataValue> path;
    std::optional<DataValue> query;
    std::string target;
  };
  const Case cases[] = {
      {"/api", str("/pets"), {}, "/api/pets"},
      {"/api/", str("/pets"), {}, "/api/pets"},
      {"", str("pets"), {}, "/pets"},
      {"/", str("/pets"), {}, "/pets"},
      {"/api", str("pets?x=1"), {}, "/api/pets%3Fx=1"},
      {"/", str("pets?x=1"), {}, "/pets?x=1"},
      {"/api", DataValue::integer(5), {}, "/api/"},
      {"/api?keep=1", {}, {}, "/api?keep=1"},
      {"/api?keep=1", str("x"), {}, "/api/x?keep=1"},
      {"/api?keep=1", {}, str("q=a b"), "/api?q=a%20b"},
      {"/api?keep=1", {}, DataValue::integer(3), "/api?keep=1"},
      {"/", {}, map_of({{"b", str("2")}, {"a", str("x y")}}), "/?a=x%20y&b=2"},
      {"/", {}, map_of({{"k", DataValue::integer(5)}}), "/?k="},
      {"/", {}, DataValue::map(), "/?"},
      {"/", {}, map_of({{"a-b", str("~._/")}}), "/?a%2Db=%7E%2E%5F%2F"},
  };
  for (const Case& c : cases) {
    models::DataMap request{{"base-uri", str(base(c.base_path))}};
    if (c.path) request.emplace("path", *c.path);
    if (c.query) request.emplace("query", *c.query);
    EXPECT_EQ(target_sent(DataValue::map(request)), c.target) << c.base_path;
  }

  // An absolute URL in "path" replaces the base entirely.
  EXPECT_EQ(target_sent(map_of({{"base-uri", str("http://127.0.0.1:1/")}, {"path", str(base("/echo?abs"))}})),
            "/echo?abs");
}

TEST_F(HttpHostTest, UrlFailuresAreReportedWithoutLogging) {
  const std::vector<std::pair<DataValue, std::string>> cases = {
      {DataValue(), "Failed to build url: 'base-uri' is missing"},
      {map_of({{"path", str("/pets")}}), "Failed to build url: 'base-uri' is missing"},
      {map_of({{"base-uri", str("/relative")}}),
       "Failed to build url: 'base-uri' is not valid: relative URL without a base"},
      {map_of({{"base-uri", DataValue::integer(1)}}),
       "Failed to build url: 'base-uri' is not valid: relative URL without a base"},
      {map_of({{"base-uri", str("http://127.0.0.1/")}, {"path", str("http://127.0.0.1:99999/")}}),
       "Failed to build url: 'path' is not valid: invalid port number"},
  };
  for (const auto& [request, message] : cases) {
    const auto response = send(request);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error(), message);
  }
  EXPECT_TRUE(records_at(log::Level::Error).empty());
  EXPECT_EQ(server_.connections(), 0);
}

TEST_F(HttpHostTest, MethodTokenIsSentAsWrittenOrReplacedByGet) {
  const std::vector<std::pair<DataValue, std::string>> cases = {
      {str("PATCH"), "PATCH"}, {str("get"), "get"}, {str(""), "GET"}, {str("GE T"), "GET"}, {DataValue::integer(1), "GET"}};
  for (const auto& [method, sent] : cases) {
    ASSERT_TRUE(send(map_of({{"base-uri", str(base("/echo"))}, {"method", method}})).has_value());
    EXPECT_TRUE(server_.last_request().head.starts_with(sent + " /echo HTTP/1.1\r\n")) << server_.last_request().head;
  }
}

TEST_F(HttpHostTest, HeadersAndBodyAreSentWithTheHostUserAgent) {
  const DataValue body_cases[] = {str("text body"), bytes_of("\x01\x02"), map_of({{"a", DataValue::integer(1)}})};
  const std::string sent_bodies[] = {"text body", "\x01\x02", "{a: 1}"};
  for (std::size_t i = 0; i < std::size(body_cases); ++i) {
    const auto response = send(map_of({{"base-uri", str(base("/echo"))},
                                       {"method", str("POST")},
                                       {"headers", map_of({{"X-A", str("1")}, {"X-N", DataValue::integer(5)}})},
                                       {"body", body_cases[i]}}));
    ASSERT_TRUE(response.has_value()) << response.error();
    const std::vector<std::uint8_t> echo_bytes = *response->get("body")->as_bytes();
    const std::string echo(echo_bytes.begin(), echo_bytes.end());
    EXPECT_THAT(echo, HasSubstr("\r\nX-A: 1\r\n"));
    EXPECT_THAT(echo, HasSubstr("\r\nX-N:"));
    EXPECT_THAT(echo, HasSubstr("\r\nUser-Agent: Tamso/v0.0.13\r\n"));
    EXPECT_THAT(echo, Not(HasSubstr("Content-Type")));
    EXPECT_TRUE(echo.ends_with("\r\n\r\n" + sent_bodies[i])) << echo;
  }

  ASSERT_TRUE(send(map_of({{"base-uri", str(base("/echo"))}, {"headers", map_of({{"User-Agent", str("mine")}})}})));
  EXPECT_THAT(server_.last_request().head, HasSubstr("\r\nUser-Agent: mine\r\n"));
}

TEST_F(HttpHostTest, ResponseCarriesStatusHeadersAndBodyBytes) {
  const auto response = send(map_of({{"base-uri", str(base("/headers"))}}));
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_EQ(response->get("status_code"), DataValue::uinteger(200));
  EXPECT_EQ(response->get("body"), bytes_of("h"));
  const DataValue headers = *response->get("headers");
  EXPECT_EQ(headers.get("set-cookie"), DataValue::list({str("a=1"), str("b=2")}));
  EXPECT_EQ(headers.get("x-bin"), bytes_of("caf\xe9"));
  EXPECT_EQ(headers.get("content-type"), str("text/plain; charset=utf-8"));

  const auto error_status = send(map_of({{"base-uri", str(base("/status/500"))}}));
  ASSERT_TRUE(error_status.has_value());
  EXPECT_EQ(error_status->get("status_code"), DataValue::uinteger(500));
}

TEST_F(HttpHostTest, RedirectsAreFollowedUnlessTheRequestSaysOtherwise) {
  const DataValue followed = *send(map_of({{"base-uri", str(base("/redirect/2"))}}));
  EXPECT_EQ(followed.get("status_code"), DataValue::uinteger(200));
  EXPECT_EQ(followed.get("body"), bytes_of("done"));

  const DataValue stopped = *send(map_of(
      {{"base-uri", str(base("/redirect/2"))}, {"options", map_of({{"followRedirects", DataValue::boolean(false)}})}}));
  EXPECT_EQ(stopped.get("status_code"), DataValue::uinteger(302));
  EXPECT_EQ(stopped.get("headers")->get("location"), str("/redirect/1"));
}

TEST_F(HttpHostTest, RequestsSharingConnectionsKeepTheirOwnSettings) {
  auto cache = web::ConnectionCache::create();
  ASSERT_TRUE(cache);
  const HttpHostOptions options{"0.0.13", web::ProxySettings::none(), *cache};
  auto shared_send = [&](const DataValue& request) { return execute_http_request(request, options); };

  // The first answer sets cookies; none may come back on a later request.
  ASSERT_TRUE(shared_send(map_of({{"base-uri", str(base("/headers"))}})));
  const auto stopped = shared_send(map_of(
      {{"base-uri", str(base("/redirect/1"))}, {"options", map_of({{"followRedirects", DataValue::boolean(false)}})}}));
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(stopped->get("status_code"), DataValue::uinteger(302));
  const auto followed = shared_send(map_of({{"base-uri", str(base("/redirect/1"))}}));
  ASSERT_TRUE(followed) << followed.error();
  EXPECT_EQ(followed->get("body"), bytes_of("done"));
  ASSERT_TRUE(shared_send(map_of({{"base-uri", str(base("/echo"))}, {"headers", map_of({{"User-Agent", str("mine")}})}})));
  EXPECT_THAT(server_.last_request().head, HasSubstr("\r\nUser-Agent: mine\r\n"));
  ASSERT_TRUE(shared_send(map_of({{"base-uri", str(base("/echo"))}})));
  EXPECT_THAT(server_.last_request().head, HasSubstr("\r\nUser-Agent: Tamso/v0.0.13\r\n"));
  EXPECT_THAT(server_.last_request().head, Not(HasSubstr("Cookie")));

  const auto carrier = shared_send(map_of({{"base-uri", str(base("/conn"))}}));
  ASSERT_TRUE(carrier);
  EXPECT_EQ(carrier->get("body"), bytes_of("1"));
  EXPECT_EQ(server_.connections(), 1);
}

TEST_F(HttpHostTest, SendFailuresReachThePluginWithoutPrefixAndAreLogged) {
  const auto refused = send(map_of({{"base-uri", str(fmt::format("http://127.0.0.1:{}/", closed_port()))}}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error(), HasSubstr("error sending request"));
  EXPECT_THAT(refused.error(), Not(HasSubstr("Error sending request: ")));

  const auto bad_header = send(map_of({{"base-uri", str(base("/echo"))}, {"headers", map_of({{"Bad Name", str("x")}})}}));
  ASSERT_FALSE(bad_header.has_value());
  EXPECT_THAT(bad_header.error(), HasSubstr("invalid header name 'Bad Name'"));

  const auto errors = records_at(log::Level::Error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].message, "Error sending request: " + refused.error());
  EXPECT_EQ(errors[1].message, "Error sending request: " + bad_header.error());
}

TEST_F(HttpHostTest, BodyFailureDropsTheResponse) {
  const auto response = send(map_of({{"base-uri", str(base("/drop-body"))}}));
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().starts_with("Failed to read response body: ")) << response.error();
  const auto errors = records_at(log::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].message, response.error());
}

TEST_F(HttpHostTest, DumpsAndLogLinesShowNoCredentials) {
  const std::string with_user = fmt::format("http://alice:pa55word@127.0.0.1:{}/headers", server_.port());
  const auto response = send(map_of({{"base-uri", str(with_user)},
                                     {"headers", map_of({{"Authorization", str("Bearer t0ken")}, {"Cookie", str("sid=c00kie")}})}}));
  ASSERT_TRUE(response.has_value()) << response.error();
  EXPECT_THAT(server_.last_request().head, HasSubstr("Bearer t0ken"));

  const auto debug = records_at(log::Level::Debug);
  ASSERT_EQ(debug.size(), 3u);  // the request dump, "Sending request", the response dump
  EXPECT_THAT(debug[0].message, HasSubstr("──── Request"));
  EXPECT_THAT(debug[1].message, ::testing::StartsWith("Sending request: "));
  EXPECT_THAT(debug[2].message, HasSubstr("──── Response"));
  for (const auto& record : logs_.records()) {
    for (std::string_view secret : {"pa55word", "t0ken", "c00kie", "a=1", "b=2"}) {
      EXPECT_THAT(record.message, Not(HasSubstr(secret))) << record.target;
    }
  }
}

TEST_F(HttpHostTest, WitFunctionPacksTheResponseAndSendsErrorsAsText) {
  const HttpHostOptions options{"0.0.13", web::ProxySettings::none()};
  const auto ok = host_http_execute_request(options, testing::pack(map_of({{"base-uri", str(base("/status/204"))}})));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(testing::unpack(*ok).get("status_code"), DataValue::uinteger(204));

  const auto missing = host_http_execute_request(options, testing::pack(DataValue()));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), wit::string_value_from_str("Failed to build url: 'base-uri' is missing"));

  const auto malformed =
      host_http_execute_request(options, wit::WitDataValue{wit::DataValueInner::map({{wit::string_value_from_str("k"), 9}}), {{}}});
  ASSERT_FALSE(malformed.has_value());
  EXPECT_TRUE(wit::decode_string_value(malformed.error()).starts_with("The request is not a valid value: "));
}

}  // namespace
}  // namespace tamso::plugin_manager
