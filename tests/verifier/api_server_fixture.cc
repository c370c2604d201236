/*
 * Answers a fixed set of pet requests over plain HTTP on a loopback port chosen by the system. The
 * constructor opens the socket and starts one thread, which accepts a connection, reads one
 * complete request, routes it, writes the answer and closes. The request lines are shared with the
 * test's thread under a mutex, the counters and the stop flag are atomics. A connection that ends
 * before its request is complete gets no answer and is not recorded.
 */
#include "api_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace tamso::verifier::testing {

namespace {

// Must agree with the single pets spelled out in route, since tests compare both.
constexpr std::string_view kPets = R"([{"id":1,"name":"Rex","tag":"dog"},{"id":2,"name":"Tom","tag":"cat"}])";

struct Answer {
  int status;
  std::string body;
};

// Matches method and target exactly, so an unknown id such as /pets/3 or a query string ends in
// the 404.
Answer route(std::string_view method, std::string_view target, const std::string& body) {
  if (method == "GET" && target == "/pets") return {200, std::string(kPets)};
  if (method == "GET" && target == "/pets/1") return {200, R"({"id":1,"name":"Rex","tag":"dog"})"};
  if (method == "GET" && target == "/pets/2") return {200, R"({"id":2,"name":"Tom","tag":"cat"})"};
  if (method == "POST" && target == "/pets") return {201, body};
  return {404, R"({"error":"not found"})"};
}

std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    default: return "Not Found";
  }
}

// send may take only part of the bytes, so the rest is offered again until none is left.
// MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the test
// program.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

ApiServer::ApiServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listen_fd_, 128);
  // The address was bound with port 0, so the real port is known only after asking the socket for
  // it.
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because the loop uses the listening socket straight away.
  acceptor_ = std::thread([this] { accept_loop(); });
}

ApiServer::~ApiServer() {
  // Set before the join, so that the loop ends; the socket is closed only after the join, when the
  // thread can no longer use it.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
}

std::string ApiServer::url() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::vector<std::string> ApiServer::request_lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void ApiServer::accept_loop() {
  while (!stopping_) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    // The 100 ms limit brings the loop back to the stop flag even when nobody connects.
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);  // one at a time: the verifier sends one request after another
    ::close(fd);
  }
}

void ApiServer::serve(int fd) {
  std::string data;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  std::size_t content_length = 0;
  while (true) {
    if (head_end == std::string::npos) {
      head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        std::string lower = data.substr(0, head_end);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (auto at = lower.find("content-length:"); at != std::string::npos) {
          // "content-length:" has 15 characters; stoul skips the blank after it and stops at the
          // line end.
          content_length = std::stoul(lower.substr(at + 15));
        }
      }
    }
    // The 4 is the blank line's "\r\n\r\n". Without a Content-Length the request is complete right
    // there.
    if (head_end != std::string::npos && data.size() >= head_end + 4 + content_length) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  const auto start = std::chrono::steady_clock::now();
  const std::string line = data.substr(0, data.find("\r\n"));
  const std::size_t space = line.find(' ');
  const std::string method = line.substr(0, space);
  // For "GET /pets/1 HTTP/1.1" the blanks are at 3 and 11, which gives 7 characters from position
  // 4: "/pets/1".
  const std::string target = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(method + " " + target);
  }
  const Answer answer = route(method, target, data.substr(head_end + 4, content_length));
  const std::string response =
      fmt::format("HTTP/1.1 {} {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                  answer.status, reason(answer.status), answer.body.size(), answer.body);
  write_all(fd, response);
  ++requests_;
  busy_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tamso::verifier::testing
