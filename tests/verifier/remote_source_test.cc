/*
 * Fetches sources over real loopback HTTP and checks what reaches the server, what comes back, and
 * what listeners on the plug-in host see and change. Most tests script a route on server_, call
 * the fixture's fetch(), which passes its host, settings and resolver on to fetch_remote_source(),
 * and then inspect the last recorded request. Credentials come from the source itself, where they
 * are resolved, or from the configured servers, where they are used as written. The body arrives
 * in a temporary file owned by the answer; the last test checks that ownership on its own.
 */
#include "verifier/remote_source.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/secrets.h"

#include "verifier/data_resolvers.h"
#include "verifier/fake_plugin_host.h"
#include "web/client_test_server.h"

namespace tamso::verifier {
namespace {

using models::DataValue;
using support::testing::LoopbackServer;

// Exactly 32 bytes, the shortest body a fetch accepts: that many are read up front as the header,
// and 31 are an error.
const std::string kBody32 = "0123456789abcdef0123456789ABCDEF";

// Reads from the descriptor's current position, so it must stand at the start to get the whole
// file. A read error ends the loop just as the end of the file does.
std::string read_all(int fd) {
  std::string out;
  char buffer[256];
  ssize_t count;
  while ((count = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(count));
  return out;
}

/// The value of `name` in a request head (names compared in lower case), or "" when absent.
std::string header_in(const std::string& head, std::string_view name) {
  // The lower-case copy has the same length as the head, so an offset found in it also holds in
  // `head`, from which the value is taken with its case intact.
  std::string lower;
  for (char c : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The leading line break ties the match to the start of a line, so "key" is not found inside
  // "x-key". `name` must already be in lower case.
  const auto at = lower.find("\r\n" + std::string(name) + ":");
  if (at == std::string::npos) return "";
  // The 3 covers the two line-break characters and the colon that surround the name; spaces before
  // the value are then skipped.
  const auto start = head.find_first_not_of(' ', at + name.size() + 3);
  return head.substr(start, head.find("\r\n", start) - start);
}

std::string request_line(const std::string& head) { return head.substr(0, head.find("\r\n")); }

class RemoteSourceTest : public ::testing::Test {
 protected:
  Result<FetchedSource> fetch(const std::string& uri, std::optional<models::ServerAuth> auth = std::nullopt) {
    // The name "api" is what the credential errors quote; the URI serves both as the address to
    // fetch and as the source's own.
    models::SourceFile source{"api", std::nullopt, uri, std::move(auth)};
    return fetch_remote_source(uri, source, host_, settings_, resolver_, "0.0.13");
  }
  void add_server(std::string url, std::optional<std::string> scheme, std::string secret) {
    if (!settings_.servers) settings_.servers.emplace();
    // The current size is the next free number, because the tests remove servers only all at once,
    // with clear().
    const auto number = settings_.servers->size();
    (*settings_.servers)[number] = config::Server{std::move(url), std::move(scheme), std::nullopt, "user", std::move(secret)};
  }

  LoopbackServer server_{nullptr, {.raw = true}};
  testing::FakePluginHost host_;
  config::Settings settings_;
  EnvResolver resolver_;
};

TEST_F(RemoteSourceTest, FetchesTheBodyIntoATemporaryFileThatGoesWithTheAnswer) {
  server_.route("/api.yaml", {200, "OK", {{"Content-Type", "application/yaml; charset=utf-8"}}, kBody32 + "tail"});
  std::filesystem::path file;
  {
    auto fetched = fetch(server_.url("/api.yaml?version=2"));
    ASSERT_TRUE(fetched.has_value()) << fetched.error().full();
    EXPECT_EQ(fetched->media_type.essence(), "application/yaml");
    EXPECT_EQ(std::string(fetched->header.begin(), fetched->header.end()), kBody32);
    // Reading the header takes nothing out of the body: the file holds all 36 bytes and stands at
    // its start.
    EXPECT_EQ(read_all(fetched->body.fd()), kBody32 + "tail");
    file = fetched->body.path();
    EXPECT_TRUE(file.filename().string().starts_with(".tmp"));
    // ".tmp" and six more characters.
    EXPECT_EQ(file.filename().string().size(), 10u);
    EXPECT_TRUE(std::filesystem::exists(file));
  }
  EXPECT_FALSE(std::filesystem::exists(file));
  // The source's query string is kept.
  EXPECT_EQ(request_line(server_.last_request().head), "GET /api.yaml?version=2 HTTP/1.1");
  EXPECT_EQ(header_in(server_.last_request().head, "user-agent"), "Brenk/v0.0.13");
  EXPECT_EQ(host_.event_names(), (std::vector<std::string>{"http:request", "http:response"}));
}

TEST_F(RemoteSourceTest, SourceCredentialsBecomeTheHeaderOfTheirScheme) {
  struct Case {
    models::ServerAuth auth;
    std::string header;
    std::string value;
  };
  // A missing or empty scheme means basic, and a header name given with the source replaces the
  // default of the scheme. Basic joins user and password with a colon before encoding, so a
  // missing user gives ":pass", which encodes to "OnBhc3M=".
  const Case cases[] = {
      {{std::nullopt, std::nullopt, "user", "pass"}, "authorization", "Basic dXNlcjpwYXNz"},
      {{std::nullopt, std::nullopt, std::nullopt, "pass"}, "authorization", "Basic OnBhc3M="},
      {{"", "x-auth", "user", "pass"}, "x-auth", "Basic dXNlcjpwYXNz"},
      {{"basic", std::nullopt, "ab", "c"}, "authorization", "Basic YWI6Yw=="},
      {{"bearer", std::nullopt, std::nullopt, "token"}, "authorization", "Bearer token"},
      {{"api-key", std::nullopt, std::nullopt, "key"}, "x-api-key", "key"},
      {{"api-key", "x-key", std::nullopt, "key"}, "x-key", "key"},
  };
  server_.route("/spec", {200, "OK", {}, kBody32});
  for (const auto& c : cases) {
    auto fetched = fetch(server_.url("/spec"), c.auth);
    ASSERT_TRUE(fetched.has_value()) << fetched.error().full();
    EXPECT_EQ(header_in(server_.last_request().head, c.header), c.value) << c.value;
    // Whatever header carries them is a secret for the logs and results from now on.
    EXPECT_TRUE(is_secret_name(c.header)) << c.header;
  }
  // Scheme names are matched by exact case: "basic" is known and "Basic" is not.
  EXPECT_EQ(fetch(server_.url("/spec"), models::ServerAuth{"Basic", std::nullopt, "u", "p"}).error().full(),
            "'Basic' is not a known authentication scheme");
}

TEST_F(RemoteSourceTest, SourceCredentialsAreResolvedWithTheResolver) {
  ::setenv("TAMSO_FETCH_SECRET", "from-env", 1);
  server_.route("/spec", {200, "OK", {}, kBody32});
  ASSERT_TRUE(fetch(server_.url("/spec"), models::ServerAuth{"bearer", std::nullopt, std::nullopt,
                                                              "${env:TAMSO_FETCH_SECRET}"}));
  EXPECT_EQ(header_in(server_.last_request().head, "authorization"), "Bearer from-env");
  // Needs TAMSO_UNSET_X to be absent from the environment. The resolver's own error comes last,
  // behind the source and server it was needed for.
  EXPECT_EQ(fetch(server_.url("/spec"), models::ServerAuth{"bearer", std::nullopt, std::nullopt, "${env:TAMSO_UNSET_X}"})
                .error()
                .full(),
            "Cannot use the credentials of source 'api' for the server " + server_.url("") +
                ": Did not find env variable 'TAMSO_UNSET_X': environment variable not found");
}

// A secret that is not text would send the request without credentials: the fetch fails instead.
TEST_F(RemoteSourceTest, ASecretThatIsNotTextFailsNamingTheSourceAndServer) {
  // Ignores its arguments and resolves whatever it is asked to the integer 42. That is a
  // successful answer, so the failure below has to come from the fetch and not from the resolver.
  struct NumberResolver final : models::DataResolver {
    Result<std::optional<DataValue>> resolve_value(std::string_view, std::string_view,
                                                   const std::optional<DataValue>&) override {
      return std::optional(DataValue::integer(42));
    }
  } numbers;
  server_.route("/spec", {200, "OK", {}, kBody32});
  const std::string uri = server_.url("/spec");
  models::SourceFile source{"api", std::nullopt, uri,
                            models::ServerAuth{"bearer", std::nullopt, std::nullopt, "${hooks:secret}"}};
  // Called directly, because fetch() would pass the fixture's EnvResolver.
  auto fetched = fetch_remote_source(uri, source, host_, settings_, numbers, "0.0.13");
  ASSERT_FALSE(fetched);
  EXPECT_EQ(fetched.error().full(), "Cannot use the credentials of source 'api' for the server " + server_.url("") +
                                        ": the secret does not resolve to text");
  EXPECT_EQ(server_.last_request().head, "") << "nothing was sent";
}

TEST_F(RemoteSourceTest, ConfiguredServerCredentialsApplyWithoutResolution) {
  server_.route("/api/spec", {200, "OK", {}, kBody32});
  add_server(server_.url(""), "bearer", "outer");
  // Both entries cover the URL, and this more specific one, added second, supplies the header. Its
  // secret looks like a reference but is sent as written, unlike the secret of a source.
  add_server(server_.url("/api"), "bearer", "${inner}");
  ASSERT_TRUE(fetch(server_.url("/api/spec")));
  EXPECT_EQ(header_in(server_.last_request().head, "authorization"), "Bearer ${inner}");

  settings_.servers->clear();
  // The settings still hold a server, but one for another host, so no header may be added.
  add_server("http://other.invalid", "bearer", "never");
  ASSERT_TRUE(fetch(server_.url("/api/spec")));
  EXPECT_EQ(header_in(server_.last_request().head, "authorization"), "");
}

TEST_F(RemoteSourceTest, CredentialsFollowRedirectsOnlyWithinTheOrigin) {
  // Listens on a port of its own, which makes it another origin although both servers run on this
  // machine.
  LoopbackServer other{nullptr, {.raw = true}};
  other.route("/spec", {200, "OK", {}, kBody32});
  server_.route("/spec", {200, "OK", {}, kBody32});
  server_.route("/moved", {302, "Found", {{"Location", "/spec"}}, ""});
  server_.route("/away", {302, "Found", {{"Location", other.url("/spec")}}, ""});
  const models::ServerAuth auth{"api-key", std::nullopt, std::nullopt, "key"};

  ASSERT_TRUE(fetch(server_.url("/moved"), auth));
  // The last request is the one made after the redirect, so the key below was sent again on the
  // second hop.
  EXPECT_EQ(request_line(server_.last_request().head), "GET /spec HTTP/1.1");
  EXPECT_EQ(header_in(server_.last_request().head, "x-api-key"), "key");

  ASSERT_TRUE(fetch(server_.url("/away"), auth));
  EXPECT_EQ(request_line(other.last_request().head), "GET /spec HTTP/1.1");
  EXPECT_EQ(header_in(other.last_request().head, "x-api-key"), "");
}

TEST_F(RemoteSourceTest, FailedStatusesAndShortBodiesFail) {
  // The body is longer than 32 bytes, so only the status can make this fetch fail.
  server_.route("/missing", {404, "Not Found", {}, "not here, and long enough to be a header"});
  server_.route("/gone", {302, "Found", {{"Location", "/missing"}}, ""});
  server_.route("/short", {200, "OK", {}, kBody32.substr(0, 31)});
  server_.route("/empty", {200, "OK", {}, ""});
  server_.route("/bad-type", {200, "OK", {{"Content-Type", "not a type"}}, kBody32});
  server_.route("/plain", {200, "OK", {}, kBody32});
  const std::string missing = server_.url("/missing");
  EXPECT_EQ(fetch(missing).error().full(), "Request to " + missing + " failed with code Client Error (404)");
  // The message names the URL that was asked for, although the 404 came from "/missing" behind the
  // redirect.
  EXPECT_EQ(fetch(server_.url("/gone")).error().full(),
            "Request to " + server_.url("/gone") + " failed with code Client Error (404)");
  EXPECT_EQ(fetch(server_.url("/short")).error().full(), "Failed to read the first 32 bytes of the response");
  EXPECT_EQ(fetch(server_.url("/empty")).error().full(), "Failed to read the first 32 bytes of the response");
  EXPECT_TRUE(fetch(server_.url("/bad-type")).error().full().starts_with("'not a type' is not a valid MIME type: "));
  auto plain = fetch(server_.url("/plain"));
  ASSERT_TRUE(plain.has_value());
  // The route sets no Content-Type, and the type defaults to text/plain; a header that is present
  // but malformed, as for "/bad-type", is an error instead.
  EXPECT_EQ(plain->media_type.essence(), "text/plain");
  // The first 19 characters are the fixed part of the message; what follows them is not pinned
  // down here.
  EXPECT_EQ(fetch("not a url").error().full().substr(0, 19), "'uri' is not valid:");
}

TEST_F(RemoteSourceTest, RequestListenersReplaceTheRequestData) {
  server_.route("/spec", {200, "OK", {}, kBody32});
  const auto reply_with = [&](DataValue reply) {
    // Clearing first leaves a single listener, so a reply from an earlier step cannot take part in
    // the next one.
    host_.clear_listeners();
    host_.listen("http:request", [reply](std::string_view, const DataValue&) { return std::optional(reply); });
  };
  const models::ServerAuth auth{"bearer", std::nullopt, std::nullopt, "token"};

  reply_with(DataValue::map({{"method", DataValue::string("HEAD")}}));
  // A HEAD answer has no body to load.
  EXPECT_EQ(fetch(server_.url("/spec?x=1"), auth).error().full(), "Failed to read the first 32 bytes of the response");
  EXPECT_EQ(request_line(server_.last_request().head), "HEAD /spec?x=1 HTTP/1.1");
  // The reply replaces the request data and has no headers, so the credentials are gone. Path and
  // query are not in the reply either, but those still come from the URL.
  EXPECT_EQ(header_in(server_.last_request().head, "authorization"), "");

  // The method goes out in the letter case given, and a query map becomes name=value pairs. A
  // query given as text, as in the step after this one, goes out as written.
  reply_with(DataValue::map({{"path", DataValue::string("/spec")},
                             {"method", DataValue::string("post")},
                             {"query", DataValue::map({{"version", DataValue::string("2")}})}}));
  ASSERT_TRUE(fetch(server_.url("/other")).has_value());
  EXPECT_EQ(request_line(server_.last_request().head), "post /spec?version=2 HTTP/1.1");

  reply_with(DataValue::map({{"path", DataValue::string("/spec")}, {"query", DataValue::string("a=1&b=2")}}));
  ASSERT_TRUE(fetch(server_.url("/other")).has_value());
  EXPECT_EQ(request_line(server_.last_request().head), "GET /spec?a=1&b=2 HTTP/1.1");

  reply_with(DataValue::map({{"method", DataValue::string("NOT A METHOD")}}));
  EXPECT_EQ(fetch(server_.url("/spec")).error().full(), "'NOT A METHOD' is not a known HTTP method");

  // "mailto:x" parses as a URL but has no hierarchy of paths, so the relative "a" cannot be joined
  // to it. The error is about the path and not about the base.
  reply_with(DataValue::map({{"base-uri", DataValue::string("mailto:x")}, {"path", DataValue::string("a")}}));
  EXPECT_EQ(fetch(server_.url("/spec")).error().full(),
            "path 'a' is not valid: relative URL with a cannot-be-a-base base");
}

TEST_F(RemoteSourceTest, ResponseListenersDecideStatusAndBody) {
  server_.route("/missing", {404, "Not Found", {{"Content-Type", "text/plain"}}, kBody32});
  // Keeps what the listener received, so the original 404 can be checked after the reply has
  // changed it.
  DataValue seen;
  host_.listen("http:response", [&](std::string_view, const DataValue& data) {
    seen = data;
    // The changed copy keeps headers and body, so a new status is enough to make the fetch of a
    // 404 succeed.
    DataValue changed = data;
    (*changed.if_map())["status-code"] = DataValue::uinteger(200);
    return std::optional(changed);
  });
  auto fetched = fetch(server_.url("/missing"));
  ASSERT_TRUE(fetched.has_value()) << fetched.error().full();
  EXPECT_EQ(seen.get("status-code"), DataValue::uinteger(404));
  // Header names reach listeners in lower case; the route sent "Content-Type".
  EXPECT_EQ(seen.get("headers")->get("content-type"), DataValue::string("text/plain"));
  EXPECT_EQ(seen.get("body"), DataValue::from_byte_slice(std::string_view(kBody32)));

  host_.clear_listeners();
  // This reply has a status but no body, and the body of the real response is not used in its
  // place, so there are no 32 bytes to read.
  host_.listen("http:response", [](std::string_view, const DataValue&) {
    return std::optional(DataValue::map({{"status-code", DataValue::integer(200)}}));
  });
  EXPECT_EQ(fetch(server_.url("/missing")).error().full(), "Failed to read the first 32 bytes of the response");
}

TEST_F(RemoteSourceTest, FetchesSharingACacheUseOneConnection) {
  LoopbackServer keep_alive = web::testing::client_test_server();
  keep_alive.route("/spec", {200, "OK", {{"Content-Type", "application/json"}},
                             R"({"openapi": "3.0.0", "info": {"title": "kept"}})"});
  auto cache = web::ConnectionCache::create();
  ASSERT_TRUE(cache);
  const std::string uri = keep_alive.url("/spec");
  const models::SourceFile source{"api", std::nullopt, uri, std::nullopt};
  // Both rounds pass the same cache, and the first answer is destroyed before the second fetch
  // starts. The second request then travels over the connection left by the first, and the server
  // counts 1.
  for (int i = 0; i < 2; ++i) {
    auto fetched = fetch_remote_source(uri, source, host_, settings_, resolver_, "0.0.13", *cache);
    ASSERT_TRUE(fetched) << fetched.error().full();
  }
  EXPECT_EQ(keep_alive.connections(), 1);
}

TEST(TempFile, IsRemovedWhenDroppedAndMovesKeepOneOwner) {
  auto file = TempFile::create();
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE(file->write_all_and_rewind("abc"));
  // Copied out now, because the checks below need the path after the objects that owned the file
  // have given it up.
  const std::filesystem::path path = file->path();
  TempFile moved = std::move(*file);
  // No seek is needed: the write rewound the file, and the move carried the open descriptor along
  // with its position.
  EXPECT_EQ(read_all(moved.fd()), "abc");
  file = std::unexpected(Error("dropped"));  // destroys the moved-from original
  EXPECT_TRUE(std::filesystem::exists(path));
  { TempFile gone = std::move(moved); }
  // `gone` took the file over from `moved` and was its last owner, so the end of its scope removed
  // it.
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace tamso::verifier
