// The client against nghttpd, a real HTTP/2 server: cleartext with prior knowledge, and over TLS
// where ALPN picks the protocol. Skipped where nghttpd is not installed.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>

#include "support/test_certificate.h"
#include "support/text.h"
#include "web/closed_port.h"
#include "web/http_client.h"

extern char** environ;

namespace tamso::web {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using support::testing::TestCertificate;
using testing::closed_port;
using namespace std::chrono_literals;

constexpr std::string_view kHello = "hello over h2\n";

// nghttpd lives in sbin, which is not on every user's PATH.
std::optional<std::string> find_nghttpd() {
  std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/usr/local/sbin:/sbin";
  for (const auto dir : text::split(dirs, ':')) {
    if (dir.empty()) continue;
    const fs::path candidate = fs::path(dir) / "nghttpd";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

bool accepts_connections(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

void write_file(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
}

// One nghttpd process on 127.0.0.1 serving a scratch document root, with its verbose frame log
// in a file. Stopped (and its files removed) on destruction.
class Nghttpd {
 public:
  Nghttpd(const std::string& program, bool tls) {
    char scratch[] = "/tmp/tamso-nghttpd-XXXXXX";
    dir_ = ::mkdtemp(scratch);
    fs::create_directory(dir_ / "docs");
    write_file(dir_ / "docs" / "hello.txt", kHello);
    write_file(dir_ / "docs" / "data.json", R"({"a":1})");
    // A mime file of our own: the machine's /etc/mime.types may be missing.
    write_file(dir_ / "mime.types", "text/plain txt\napplication/json json\n");
    if (tls) certificate_.emplace();
    // The free port is found by binding and closing, so another process may take it first: retry.
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) start(program, closed_port());
  }

  ~Nghttpd() {
    stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  Nghttpd(const Nghttpd&) = delete;
  Nghttpd& operator=(const Nghttpd&) = delete;

  /// 0 when the server could not be started.
  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const {
    return fmt::format("{}://127.0.0.1:{}{}", certificate_ ? "https" : "http", port_, path);
  }
  const std::string& certificate_file() const { return certificate_->certificate_file(); }

  /// What the server printed so far.
  std::string log() const {
    std::ifstream in(dir_ / "nghttpd.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  /// The connections that carried requests, by the session numbers of the server's log (a
  /// connection that sent nothing, such as the readiness probe, is left out).
  std::set<std::string> sessions_with_requests() const {
    std::set<std::string> ids;
    const std::string server_log = log();  // split returns views into it
    for (const auto line : text::split(server_log, '\n')) {
      if (line.starts_with("[id=") && line.find("recv HEADERS frame") != std::string_view::npos) {
        ids.emplace(line.substr(0, line.find(']') + 1));
      }
    }
    return ids;
  }

 private:
  void start(const std::string& program, std::uint16_t port) {
    std::vector<std::string> args = {program, "--verbose", "--echo-upload", "--address=127.0.0.1",
                                     "--htdocs=" + (dir_ / "docs").string(),
                                     "--mime-types-file=" + (dir_ / "mime.types").string()};
    if (!certificate_) args.emplace_back("--no-tls");
    args.push_back(std::to_string(port));
    if (certificate_) {
      args.push_back(certificate_->key_file());
      args.push_back(certificate_->certificate_file());
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const std::string log_file = (dir_ / "nghttpd.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      pid_ = -1;
      return;
    }
    // Bounded wait for the listening socket; a server that exits (port taken) is not waited for.
    for (int i = 0; i < 500; ++i) {
      if (accepts_connections(port)) {
        port_ = port;
        return;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
    stop();
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  fs::path dir_;
  std::optional<TestCertificate> certificate_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

ClientOptions options_for(HttpVersion version, const Nghttpd& server, bool tls) {
  ClientOptions options;
  options.proxy = ProxySettings::none();
  options.timeout = 20s;
  options.version = version;
  if (tls) options.ca_file = server.certificate_file();
  return options;
}

Request request_to(const std::string& url, std::string method = "GET") {
  Request request;
  request.method = std::move(method);
  request.url = *Url::parse(url);
  return request;
}

std::vector<std::string> header_names(const Response& response) {
  std::vector<std::string> names;
  for (const auto& header : response.headers) names.push_back(header.name);
  return names;
}

// One case per way of reaching HTTP/2: cleartext with prior knowledge, TLS with ALPN.
struct Http2Case {
  const char* name;
  bool tls;
  HttpVersion version;
};

class Http2Test : public ::testing::TestWithParam<Http2Case> {
 protected:
  void SetUp() override {
    const auto program = find_nghttpd();
    if (!program) GTEST_SKIP() << "nghttpd (Debian package nghttp2-server) is not installed";
    server_.emplace(*program, GetParam().tls);
    ASSERT_NE(server_->port(), 0) << "nghttpd did not start:\n" << server_->log();
    auto client = HttpClient::create(options_for(GetParam().version, *server_, GetParam().tls));
    ASSERT_TRUE(client) << client.error().error().full();
    client_.emplace(std::move(*client));
  }

  HttpResult get(std::string_view path, std::string method = "GET") const {
    return client_->send(request_to(server_->url(path), std::move(method)));
  }

  std::optional<Nghttpd> server_;
  std::optional<HttpClient> client_;
};

TEST_P(Http2Test, GetsFileWithHeadersInReceivedOrder) {
  const auto response = get("/hello.txt");
  ASSERT_TRUE(response) << response.error().error().full() << "\n" << server_->log();
  EXPECT_EQ(response->version, "HTTP/2");
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->reason, "");
  EXPECT_EQ(response->body, kHello);
  EXPECT_EQ(response->url.href(), server_->url("/hello.txt"));
  // nghttpd's own order; HTTP/2 field names are lower case on the wire.
  EXPECT_THAT(header_names(*response),
              ElementsAre("server", "cache-control", "date", "content-length", "last-modified", "content-type"));
  EXPECT_EQ(response->header("Content-Type"), "text/plain");
  EXPECT_EQ(response->header("content-length"), std::to_string(kHello.size()));
  EXPECT_TRUE(response->error_for_status());
}

TEST_P(Http2Test, HeadHasHeadersAndNoBody) {
  const auto response = get("/data.json", "HEAD");
  ASSERT_TRUE(response) << response.error().error().full();
  EXPECT_EQ(response->version, "HTTP/2");
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "");
  EXPECT_EQ(response->header("content-length"), "7");
  EXPECT_EQ(response->header("content-type"), "application/json");
}

// HTTP/2 carries no reason phrase: the status error names the standard one.
TEST_P(Http2Test, MissingFileIsA404WithTheStandardReasonInItsError) {
  const auto response = get("/missing.txt");
  ASSERT_TRUE(response) << response.error().error().full();
  EXPECT_EQ(response->version, "HTTP/2");
  EXPECT_EQ(response->status, 404);
  EXPECT_THAT(response->body, HasSubstr("404 Not Found"));
  const auto error = response->error_for_status();
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().message(),
            fmt::format("HTTP status client error (404 Not Found) for url ({})", server_->url("/missing.txt")));
}

// The request's headers reach the server in order, repeats and empty values kept, next to the
// body; curl's form content type and Expect stay away.
TEST_P(Http2Test, PostSendsHeadersInOrderAndBody) {
  Request request = request_to(server_->url("/hello.txt"), "POST");
  request.headers = {{"X-A", "1"}, {"X-Empty", ""}, {"X-A", "2"}};
  request.body = std::string(70000, 'b');  // more than one frame and the default stream window
  const auto response = client_->send(request);
  ASSERT_TRUE(response) << response.error().error().full();
  EXPECT_EQ(response->version, "HTTP/2");
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, *request.body);
  const std::string log = server_->log();
  EXPECT_THAT(log, HasSubstr(":method: POST\n"));
  const auto first = log.find("x-a: 1\n");
  const auto empty = log.find("x-empty: \n");
  const auto second = log.find("x-a: 2\n");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_LT(first, empty) << log;
  EXPECT_LT(empty, second) << log;
  EXPECT_THAT(log, HasSubstr("content-length: 70000\n"));
  EXPECT_THAT(log, Not(HasSubstr("content-type")));
  EXPECT_THAT(log, Not(HasSubstr("expect")));
}

// One client keeps one connection: later requests, also after a 404, go over the first. libcurl
// 7.88 cannot reuse a cleartext prior-knowledge connection; there each request has its own.
TEST_P(Http2Test, ReusesOneConnectionAcrossRequests) {
  const std::vector<std::string> paths = {"/hello.txt", "/missing.txt", "/data.json", "/hello.txt"};
  for (const auto& path : paths) {
    const auto response = get(path);
    ASSERT_TRUE(response) << path << ": " << response.error().error().full() << "\n" << server_->log();
    EXPECT_EQ(response->version, "HTTP/2") << path;
    EXPECT_EQ(response->status, path == "/missing.txt" ? 404 : 200) << path;
  }
  const bool reusable = GetParam().tls || curl_version_info(CURLVERSION_NOW)->version_num >= 0x080000;
  EXPECT_EQ(server_->sessions_with_requests().size(), reusable ? 1 : paths.size()) << server_->log();
}

// Several threads share the client; each call still gets its own complete answer.
TEST_P(Http2Test, ConcurrentCallsEachGetTheirAnswer) {
  std::vector<std::thread> threads;
  std::vector<std::string> failures(4);
  for (std::size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        const bool json = (t + i) % 2 == 0;
        const auto response = get(json ? "/data.json" : "/hello.txt");
        if (!response) failures[t] += response.error().error().full() + "\n";
        else if (response->version != "HTTP/2" || response->body != (json ? R"({"a":1})" : kHello)) {
          failures[t] += fmt::format("{} {}: '{}'\n", response->version, response->status, response->body);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures) EXPECT_EQ(failure, "");
}

INSTANTIATE_TEST_SUITE_P(Nghttpd, Http2Test,
                         ::testing::Values(Http2Case{"CleartextPriorKnowledge", false, HttpVersion::Http2PriorKnowledge},
                                           Http2Case{"TlsAuto", true, HttpVersion::Auto}),
                         [](const auto& info) { return std::string(info.param.name); });

// nghttpd speaks nothing but HTTP/2: a client held to HTTP/1.1 offers only that in ALPN and gets
// a clear request error, never an HTTP/2 answer.
TEST(Http2, Http1OnlyOffersNoH2AndFailsClearlyAgainstAnH2OnlyServer) {
  const auto program = find_nghttpd();
  if (!program) GTEST_SKIP() << "nghttpd (Debian package nghttp2-server) is not installed";
  const Nghttpd server(*program, true);
  ASSERT_NE(server.port(), 0) << "nghttpd did not start:\n" << server.log();
  auto client = HttpClient::create(options_for(HttpVersion::Http1Only, server, true));
  ASSERT_TRUE(client);
  const auto response = client->send(request_to(server.url("/hello.txt")));
  ASSERT_FALSE(response) << response->version << " " << response->status;
  EXPECT_EQ(response.error().kind(), HttpError::Kind::Request);
  EXPECT_EQ(response.error().message(), fmt::format("error sending request for url ({})", server.url("/hello.txt")));
  const std::string log = server.log();
  EXPECT_THAT(log, HasSubstr("[ALPN] client offers:\n * http/1.1\n")) << log;
  EXPECT_THAT(log, Not(HasSubstr(" * h2\n"))) << log;
}

}  // namespace
}  // namespace tamso::web
