/*
 * Answers fixed pet records over loopback TCP with plain blocking socket calls. The constructor
 * binds a port and starts the accept thread, which hands each connection to a detached thread
 * running serve. That loop cuts requests out of a byte buffer, updates the counters and sends the
 * text that answer builds. Open descriptors are shared under mutex_; the destructor uses them to
 * wake blocked threads, then waits on active_ until the last one has finished with the object.
 */
#include "keep_alive_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop drops what went out and tries the rest.
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string answer(std::string_view target) {
  std::string_view status = "404 Not Found", body = R"({"error":"not found"})";
  if (target == "/pets/1") status = "200 OK", body = R"({"id":1,"name":"Rex","tag":"dog"})";
  if (target == "/pets/2") status = "200 OK", body = R"({"id":2,"name":"Tom","tag":"cat"})";
  std::string out = "HTTP/1.1 ";
  out += status;
  out += "\r\nContent-Type: application/json\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace

KeepAliveServer::KeepAliveServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listen_fd_, 128);
  // The bind used port 0, which lets the kernel pick a free port; getsockname reads back which
  // one.
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

KeepAliveServer::~KeepAliveServer() {
  // Set before the shutdown, so that when accept4 fails the accept loop sees the flag and returns.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Joined before the walk below, so no new descriptor can enter open_fds_ after it.
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  while (active_.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::close(listen_fd_);
}

std::string KeepAliveServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void KeepAliveServer::reset() {
  first_ns_ = 0;
  requests_ = 0;
  connections_ = 0;
}

std::chrono::steady_clock::time_point KeepAliveServer::first_request() const {
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(first_ns_.load()));
}

void KeepAliveServer::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      continue;
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ++connections_;
    std::lock_guard lock(mutex_);
    open_fds_.insert(fd);
    ++active_;
    std::thread([this, fd] {
      serve(fd);
      {
        // Erasing and closing under one lock keeps the destructor from shutting down a number that
        // was already closed and reused.
        std::lock_guard lock(mutex_);
        open_fds_.erase(fd);
        ::close(fd);
      }
      --active_;
    }).detach();
  }
}

void KeepAliveServer::serve(int fd) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    // The exchange succeeds only while first_ns_ is 0, so later requests leave the first time in
    // place.
    std::int64_t none = 0;
    first_ns_.compare_exchange_strong(
        none, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    ++requests_;
    // Requests without a body only (GET); the target is the request line's second word.
    const std::size_t first_space = buffer.find(' ');
    const std::size_t second_space = buffer.find(' ', first_space + 1);
    const std::string_view target(buffer.data() + first_space + 1, second_space - first_space - 1);
    const std::string reply = answer(target);
    // Bytes after the blank line stay, as they may begin the next request.
    buffer.erase(0, end + 4);
    if (!write_all(fd, reply)) return;
  }
}
