/*
 * Finds out which local ports have an HTTP server behind them, and whether a given URL answers.
 * probe_ports tries a bounded TCP connect first and sends a GET only to ports that accept it, one
 * row after another on the calling thread. check_server_reachable skips the connect step and
 * relies on the same GET test in answers.
 */
#include "init/port_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "web/http_client.h"
#include "web/url.h"

namespace tamso::init {

namespace {

using namespace std::chrono_literals;

std::string localhost_url(std::uint16_t port) { return fmt::format("http://localhost:{}", port); }

// A non-blocking connect bounded by `limit`; the socket is closed at once either way.
bool tcp_connects(std::uint16_t port, std::chrono::milliseconds limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // A non-blocking connect usually reports EINPROGRESS; any other error is final. poll returns 0
  // when the limit passes, which leaves `connected` false.
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{fd, POLLOUT, 0};
    if (::poll(&waiting, 1, static_cast<int>(limit.count())) == 1) {
      // A refused connection also makes the socket ready, so SO_ERROR has to tell success from
      // failure.
      int error = 0;
      socklen_t length = sizeof error;
      connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
  }
  ::close(fd);
  return connected;
}

bool answers(const web::HttpClient& client, std::string_view url) {
  auto parsed = web::Url::parse(url);
  if (!parsed) return false;
  web::Request request;
  request.url = std::move(*parsed);
  // Only whether a head comes back counts; the body is read no further than this.
  request.body_limit = 64 * 1024;
  const auto response = client.send(request);
  // The status is not looked at, and an error of kind Body still means that a head arrived.
  return response.has_value() || response.error().kind() == web::HttpError::Kind::Body;
}

}  // namespace

std::vector<PortSuggestion> probe_ports(std::span<const PortRow> table, ProbeLimits limits) {
  std::vector<PortSuggestion> suggestions;
  web::ClientOptions options;
  options.timeout = limits.request;
  // Only loopback ports are probed: a proxy would answer for them.
  options.proxy = web::ProxySettings::none();
  auto client = web::HttpClient::create(std::move(options));
  // Flags by row let the second pass add the rest in table order: if only 5173 of 3000, 5173, 8080
  // answers, the result is 5173, 3000, 8080. Without a client every row ends up as Table.
  std::vector<bool> answered(table.size(), false);
  if (client) {
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (!tcp_connects(table[i].port, limits.connect)) continue;
      if (!answers(*client, localhost_url(table[i].port) + "/")) continue;
      answered[i] = true;
      suggestions.push_back({localhost_url(table[i].port), std::string(table[i].label), PortSource::Answered});
    }
  }
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!answered[i]) suggestions.push_back({localhost_url(table[i].port), std::string(table[i].label), PortSource::Table});
  }
  return suggestions;
}

std::vector<PortSuggestion> probe_local_ports() { return probe_ports(kPortTable); }

bool check_server_reachable(std::string_view url) {
  web::ClientOptions options;
  options.timeout = 2s;
  auto client = web::HttpClient::create(std::move(options));
  return client && answers(*client, url);
}

}  // namespace tamso::init
