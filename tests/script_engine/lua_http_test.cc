#include "script_engine/lua_http.h"

#include "script_engine/engine_fixture.h"
#include "script_engine/log_capture.h"
#include "support/loopback_server.h"
#include "support/text.h"
#include "web/client_test_server.h"

namespace tamso::script_engine {
namespace {

using models::DataValue;
using V = DataValue;

// Each case is a Lua chunk run by an exported function, with the global URL naming the server.
class Http : public testing::EngineFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_->init());
    ASSERT_TRUE(load(R"({ exported_functions = {
      run = function(code) return assert(load(code, "=case"))() end,
      set_url = function(url) URL = url end,
    } })"));
    ASSERT_EQ(call("set_url", V::string(server_.url(""))), "value: Null");
  }

  /// The outcome of running `code`, as EngineFixture::call renders it.
  std::string run(const std::string& code) { return call("run", V::string(code)); }

  support::testing::LoopbackServer server_;
};

TEST_F(Http, SendsTheRequestTheTableDescribes) {
  server_.route("/echo", {200, "OK", {}, ""});
  struct Case {
    std::string code;
    std::string request_line;
    std::vector<std::string> head_has, head_lacks;
    std::string body;
  } cases[] = {
      {"http{url = URL .. '/echo'}", "GET /echo HTTP/1.1",
       {"\r\ncontent-type: application/json", "\r\nUser-Agent: Brenk/v0.0.13"}, {}, "null"},
      {"http{url = URL .. '/echo?old=1', query = {a = 1}}", "GET /echo?a=1 HTTP/1.1", {}, {}, "null"},
      {"http{url = URL .. '/echo?old=1', query = 'q=1&r=2'}", "GET /echo?q=1&r=2 HTTP/1.1", {}, {}, "null"},
      {"http{url = URL .. '/echo?old=1', query = true}", "GET /echo?old=1 HTTP/1.1", {}, {}, "null"},
      {"http{url = URL .. '/echo?old=1', query = {}}", "GET /echo?old=1 HTTP/1.1", {}, {}, "null"},
      {"http{url = URL .. '/echo', query = {q = 'a b'}}", "GET /echo?q=a%20b HTTP/1.1", {}, {}, "null"},
      {"http{url = URL .. '/echo', method = 'patch', body = 'raw text'}", "PATCH /echo HTTP/1.1", {},
       {"content-type"}, "raw text"},
      {"http{url = URL .. '/echo', method = 'POST', headers = {['Content-Type'] = 'text/plain'}, body = {b = 1, a = {2}}}",
       "POST /echo HTTP/1.1", {"\r\nContent-Type: text/plain"}, {"application/json"}, R"({"a":{"1":2},"b":1})"},
      {"http{url = URL .. '/echo', headers = {['X-Bad'] = 'a\\nb', ['X-Good'] = 7, ['bad name'] = 'x'}}",
       "GET /echo HTTP/1.1", {"\r\nX-Good: 7"}, {"X-Bad", "bad name"}, "null"},
      {"http{url = URL .. '/echo', headers = {['x-one'] = 'a', ['X-ONE'] = 'b'}}", "GET /echo HTTP/1.1", {}, {}, "null"},
  };
  for (const auto& c : cases) {
    const std::string outcome = run("return " + c.code);
    ASSERT_TRUE(outcome.starts_with("value: Map(")) << c.code << ": " << outcome;
    const std::string head = server_.last_request().head;
    EXPECT_TRUE(head.starts_with(c.request_line + "\r\n")) << c.code << "\n" << head;
    for (const auto& part : c.head_has) EXPECT_NE(head.find(part), std::string::npos) << c.code << " lacks " << part;
    for (const auto& part : c.head_lacks) EXPECT_EQ(head.find(part), std::string::npos) << c.code << " has " << part;
    EXPECT_EQ(server_.last_request().body, c.body) << c.code;
  }
  // A name given twice, in any letter case, is sent once with the later value.
  const std::string head = server_.last_request().head;
  EXPECT_EQ(text::to_lower_ascii(head).find("x-one"), text::to_lower_ascii(head).rfind("x-one"));
}

TEST_F(Http, QueryTablesJoinEveryPair) {
  server_.route("/echo", {200, "OK", {}, ""});
  ASSERT_TRUE(run("http{url = URL .. '/echo?old=1', query = {a = 1, b = 'x'}}").starts_with("value:"));
  const std::string head = server_.last_request().head;
  const std::string target = head.substr(4, head.find(' ', 4) - 4);
  EXPECT_TRUE(target == "/echo?a=1&b=x" || target == "/echo?b=x&a=1") << target;
}

TEST_F(Http, AnswersEveryStatusWithAResponseTable) {
  server_.route("/json", {200, "OK", {{"Content-Type", "application/json; charset=utf-8"}}, R"({"a":[1,2]})"});
  server_.route("/null", {200, "OK", {{"Content-Type", "application/json"}}, "null"});
  server_.route("/latin", {200, "OK", {{"Content-Type", "text/plain; charset=ISO-8859-1"}}, "caf\xE9 \x80"});
  server_.route("/raw", {201, "Created", {}, "bad \xFF byte"});
  server_.route("/problem", {400, "Bad Request", {{"Content-Type", "application/problem+json"}}, R"({"x":1})"});
  server_.route("/headers",
                {200, "OK", {{"X-Bin", "caf\xE9"}, {"X-Twice", "one"}, {"x-twice", "two"}, {"X-Plain", "v"}}, ""});
  const auto list = [](std::vector<DataValue> items) {
    models::DataMap entries;  // what a Lua sequence converts to
    for (std::size_t i = 0; i < items.size(); ++i) entries.emplace(std::to_string(i + 1), items[i]);
    return V::map(std::move(entries));
  };
  struct Case {
    std::string code;
    DataValue expected;
  } cases[] = {
      {"local r = http{url = URL .. '/missing'}; return {r.status, r.body}", list({V::integer(404), V::string("")})},
      {"local r = http{url = URL .. '/json'}; return {r.body.a[0], r.body.a[1], #r.body.a}",
       list({V::integer(1), V::integer(2), V::integer(1)})},
      {"local r = http{url = URL .. '/null'}; return r.body == nil and r.status == 200", V::boolean(true)},
      {"return http{url = URL .. '/latin'}.body", V::string("caf\xC3\xA9 \xE2\x82\xAC")},
      {"local r = http{url = URL .. '/raw'}; return {r.status, r.body}",
       list({V::integer(201), V::string("bad \xEF\xBF\xBD byte")})},
      {"local r = http{url = URL .. '/problem'}; return {r.status, r.body}",
       list({V::integer(400), V::string(R"({"x":1})")})},
      {"local h = http{url = URL .. '/headers'}.headers; return {h['x-bin'], h['x-twice'], h['x-plain'], h['X-Plain']}",
       list({V::string("<bin>"), V::string("two"), V::string("v")})},
  };
  for (const auto& c : cases) EXPECT_EQ(value_of("run", V::string(c.code)), c.expected) << c.code;
}

TEST_F(Http, RequestsOfAScriptShareOneConnection) {
  support::testing::LoopbackServer keep_alive = web::testing::client_test_server();
  ASSERT_EQ(call("set_url", V::string(keep_alive.url("/conn"))), "value: Null");
  EXPECT_EQ(run("local bodies = {} for i = 1, 3 do bodies[i] = http{url = URL}.body end "
                "return table.concat(bodies, ',')"),
            "value: String(\"1,1,1\")");
  EXPECT_EQ(keep_alive.connections(), 1);
}

TEST_F(Http, FailuresStopTheRequestAsCallFailures) {
  server_.route("/empty-json", {200, "OK", {{"Content-Type", "application/json"}}, ""});
  std::string closed_url;
  {
    support::testing::LoopbackServer closed;
    closed_url = closed.url("/gone");
  }
  testing::LogCapture logs;
  struct Case {
    std::string code, outcome_start;
  } cases[] = {
      {"http{url = URL, method = 'fetch'}", "'fetch' is not a valid HTTP method to use"},
      {"http{url = URL, query = {a = {}}}",
       "Failed to setup query parameters - error converting Lua table to String (expected string or number)"},
      {"http{url = URL, headers = {x = true}}",
       "Failed to setup headers - error converting Lua boolean to String (expected string or number)"},
      {"http{url = 'not a url'}", "Failed to parse URL: "},
      {"http{url = URL, body = {f = print}}", "Invalid type for DataValue: Function(0x"},
      {"http{url = URL .. '/empty-json'}",
       "Failed to parse response body: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error "
       "while parsing value - unexpected end of input"},
      {"http{url = '" + closed_url + "'}", "HTTP request failed - error sending request for url (" + closed_url + ")"},
  };
  for (const auto& c : cases) {
    const std::string outcome = run(c.code);
    EXPECT_TRUE(outcome.starts_with("failure: Failed to call exported Lua function 'run': case:1: " + c.outcome_start))
        << outcome;
  }
  const std::vector<std::string> lines = logs.lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.starts_with("ERROR HTTP request failed - "); }),
            1);
  // A wrong argument is Lua's own error, raised in the script.
  EXPECT_EQ(run("http(5)"), "script error: bad argument #1 to 'http' (table expected, got number)");
}

TEST_F(Http, LogsRedactCredentials) {
  server_.route("/echo", {200, "OK", {{"Set-Cookie", "session=server-secret"}}, ""});
  testing::LogCapture logs;
  const std::string url = "http://user:pass-word@127.0.0.1:" + server_.url("/echo").substr(std::string("http://127.0.0.1:").size());
  ASSERT_EQ(run("return http{url = '" + url + "', headers = {Authorization = 'Bearer token-1', cookie = 'sid=cookie-1'}}.status"),
            "value: Integer(200)");
  EXPECT_NE(server_.last_request().head.find("Authorization: Bearer token-1"), std::string::npos);
  const std::vector<std::string> lines = logs.lines();
  bool rendered_request = false;
  for (const std::string& line : lines) {
    for (const char* secret : {"token-1", "cookie-1", "pass-word", "server-secret"}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    if (line.starts_with("TRACE http: request = Table(")) {
      rendered_request = true;
      EXPECT_NE(line.find("String(\"Authorization\") => String(\"[redacted]\")"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(rendered_request);
}

}  // namespace
}  // namespace tamso::script_engine
