/*
 * Serves stored HTTP responses from one background thread. The constructor opens the socket and
 * starts the thread, which accepts a connection, reads one request, records it, sends the stored
 * bytes and closes. The test's thread and the server's thread share the routes and the last
 * request, guarded by the mutex.
 */
#include "script_engine/canned_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include <fmt/format.h>

#include "support/text.h"

namespace tamso::script_engine::testing {

CannedServer::CannedServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the system for a free one; getsockname then puts the chosen port into the
  // same struct.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because serve() uses the listening descriptor.
  thread_ = std::thread([this] { serve(); });
}

CannedServer::~CannedServer() {
  // Shutting the listening socket down makes the blocked accept return.
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Joining before the close keeps the thread from using a descriptor that is already closed.
  thread_.join();
  ::close(listen_fd_);
}

// Stores the complete response text, so answer() only has to send it. A second call for the same
// path replaces the first.
void CannedServer::route(const std::string& path, int status, const std::string& headers, const std::string& body) {
  std::lock_guard lock(mutex_);
  responses_[path] = fmt::format("HTTP/1.1 {} Canned\r\n{}Content-Length: {}\r\nConnection: close\r\n\r\n{}", status,
                                 headers, body.size(), body);
}

std::string CannedServer::url(std::string_view path) const { return fmt::format("http://127.0.0.1:{}{}", port_, path); }

std::string CannedServer::last_head() const {
  std::lock_guard lock(mutex_);
  return last_head_;
}

std::string CannedServer::last_body() const {
  std::lock_guard lock(mutex_);
  return last_body_;
}

void CannedServer::serve() {
  while (true) {
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return;
    answer(fd);
    ::close(fd);
  }
}

void CannedServer::answer(int fd) {
  std::string received;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  std::size_t body_length = 0;
  while (true) {
    if (head_end == std::string::npos && (head_end = received.find("\r\n\r\n")) != std::string::npos) {
      const std::string head = text::to_lower_ascii(received.substr(0, head_end));
      if (const std::size_t at = head.find("\r\ncontent-length:"); at != std::string::npos) {
        // 17 is the length of "\r\ncontent-length:"; strtoul skips the space after it. Without
        // this header the body length stays 0.
        body_length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
      }
    }
    if (head_end != std::string::npos && received.size() >= head_end + 4 + body_length) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // The peer closed or failed before the request was complete, so nothing is recorded or
    // answered.
    if (n <= 0) return;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  const std::string head = received.substr(0, head_end);
  const std::size_t target_start = head.find(' ') + 1;
  // For "GET /a?x=1 HTTP/1.1" this takes "/a?x=1"; the lookup below cuts it to "/a".
  const std::string target = head.substr(target_start, head.find(' ', target_start) - target_start);
  std::string response;
  {
    // The request is recorded before the response is sent, so a client that has its answer can
    // already inspect it. Copying the response lets the send run without the lock.
    std::lock_guard lock(mutex_);
    last_head_ = head;
    last_body_ = received.substr(head_end + 4, body_length);
    const auto found = responses_.find(target.substr(0, target.find('?')));
    response = found != responses_.end() ? found->second
                                         : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  for (std::size_t sent = 0; sent < response.size();) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a SIGPIPE.
    const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace tamso::script_engine::testing
