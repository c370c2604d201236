#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

#include "support/test_certificate.h"
#include "support/text.h"

namespace tamso::support::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Every path of every method reaches the one handler; the regex must match new lines too.
constexpr const char* kAnyPath = R"([\s\S]*)";
constexpr std::chrono::milliseconds kStopCheck{50};

// `head`: the request line and header lines, each ended by CRLF.
RecordedRequest parse_head(std::string head) {
  RecordedRequest request;
  const std::string_view text = head;
  std::size_t line_end = text.find("\r\n");
  const std::string_view line = text.substr(0, line_end);
  const std::size_t method_end = std::min(line.find(' '), line.size());
  const std::size_t version_start = line.rfind(' ');
  request.method = line.substr(0, method_end);
  if (version_start != std::string_view::npos && version_start > method_end) {
    request.target = line.substr(method_end + 1, version_start - method_end - 1);
  }
  while (line_end != std::string_view::npos && line_end + 2 < text.size()) {
    const std::size_t start = line_end + 2;
    line_end = text.find("\r\n", start);
    const std::string_view header = text.substr(start, line_end - start);
    const std::size_t colon = std::min(header.find(':'), header.size());
    std::string_view value = header.substr(std::min(colon + 1, header.size()));
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    request.headers[text::to_lower_ascii(header.substr(0, colon))] = std::string(value);
  }
  request.head = std::move(head);
  request.received = Clock::now();
  return request;
}

// The answer as raw mode writes it: Content-Length first, then the answer's own lines.
std::string wire_bytes(const Answer& answer, bool keep_alive) {
  std::string out = fmt::format("HTTP/1.1 {} {}\r\nContent-Length: {}\r\n", answer.status, answer.reason,
                                answer.body.size());
  for (const auto& [name, value] : answer.headers) out += fmt::format("{}: {}\r\n", name, value);
  if (!keep_alive) out += "Connection: close\r\n";
  return out + "\r\n" + answer.body;
}

// cpp-httplib's default pool has a fixed number of threads, and answers held until the server
// stops would starve it; a thread per connection, joined when the server stops, cannot run out.
class ThreadPerConnection final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> work) override {
    std::erase_if(threads_, [](Worker& worker) {
      if (!*worker.done) return false;
      worker.thread.join();
      return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back({std::thread([work = std::move(work), done] {
                          work();
                          *done = true;
                        }),
                        done});
  }
  void shutdown() override {
    for (Worker& worker : threads_) worker.thread.join();
    threads_.clear();
  }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> threads_;  // only the listening thread enqueues and shuts down
};

}  // namespace

struct LoopbackServer::State {
  State(Handler handler, ServerOptions options) : handler(std::move(handler)), options(options) {}
  ~State() { SSL_CTX_free(tls); }

  // Records `request` and picks its answer: its path's route, else the handler's.
  Answer record_and_answer(RecordedRequest request) {
    const std::string path = request.target.substr(0, request.target.find('?'));
    {
      std::lock_guard lock(mutex);
      requests.push_back(request);
      if (const auto found = routes.find(path); found != routes.end()) return found->second;
    }
    return handler ? handler(request) : Answer{404, "Not Found", {}, ""};
  }

  void wait_for_stop() {
    std::unique_lock lock(mutex);
    stop_signal.wait(lock, [this] { return stopping.load(); });
  }

  // Wakes every connection: held answers end, blocked writes fail.
  void stop() {
    std::lock_guard lock(mutex);
    stopping = true;
    for (const int fd : open_fds) ::shutdown(fd, SHUT_RDWR);
    stop_signal.notify_all();
  }

  Handler handler;
  ServerOptions options;
  SSL_CTX* tls = nullptr;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  std::condition_variable stop_signal;
  std::set<int> open_fds;
  std::map<std::string, Answer> routes;
  std::vector<RecordedRequest> requests;
  int connections = 0;
  std::chrono::nanoseconds busy{0};
};

// One accepted connection, plain or TLS. cpp-httplib reads and writes through it as a Stream, so
// the server sees the head exactly as received and can cut, hold or replace what cpp-httplib writes.
class LoopbackServer::Connection final : public httplib::Stream {
 public:
  Connection(State& state, int fd) : state_(state), fd_(fd) {
    // cpp-httplib accepts without SOCK_CLOEXEC; programs the tests start must not inherit the socket.
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    const int yes = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    std::lock_guard lock(state_.mutex);
    state_.open_fds.insert(fd_);
    number_ = ++state_.connections;
  }
  ~Connection() override {
    if (ssl_ != nullptr) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    std::lock_guard lock(state_.mutex);
    state_.open_fds.erase(fd_);
    ::close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int number() const { return number_; }

  bool handshake() {
    if (state_.tls == nullptr) return true;
    ssl_ = SSL_new(state_.tls);
    SSL_set_fd(ssl_, fd_);
    if (SSL_accept(ssl_) == 1) return true;
    SSL_free(ssl_);
    ssl_ = nullptr;
    return false;
  }

  /// True once bytes of a next request are there; false when the client or the server ended.
  bool wait_for_request() {
    discard_writes_ = false;
    consumed_.clear();
    return !dropped_ && (position_ < buffer_.size() || fill());
  }

  /// The bytes read since the request began: its head, once cpp-httplib has parsed the headers.
  std::string take_consumed() { return std::exchange(consumed_, {}); }

  /// Raw mode: the head up to its blank line (kept without it) and a Content-Length body.
  std::optional<RecordedRequest> read_request() {
    std::string received;
    char byte;
    while (!received.ends_with("\r\n\r\n")) {
      if (read(&byte, 1) != 1) return std::nullopt;
      received += byte;
    }
    received.resize(received.size() - 2);
    RecordedRequest request = parse_head(std::move(received));
    if (!read_body(request)) return std::nullopt;
    return request;
  }

  /// Reads the body its Content-Length announces into `request`.
  bool read_body(RecordedRequest& request) {
    const auto length = request.headers.find("content-length");
    request.body.resize(length == request.headers.end() ? 0 : std::stoul(length->second));
    for (std::size_t got = 0; got < request.body.size();) {
      const ssize_t n = read(request.body.data() + got, request.body.size() - got);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }

  /// Writes `bytes`, then streams, holds or cuts as `answer` says. False when the connection must end.
  bool deliver(const Answer& answer, std::string_view bytes) {
    bool open = send_all(bytes);
    if (answer.endless) {
      const std::string chunk(64 * 1024, 'x');
      while (open && !state_.stopping) open = send_all(chunk);
    }
    if (answer.hang) state_.wait_for_stop();
    if (answer.hang || answer.close || answer.endless || !open) {
      dropped_ = true;
      return false;
    }
    discard_writes_ = true;  // what cpp-httplib writes for this request goes nowhere
    return true;
  }

  void end_after_answer() { ending_ = true; }
  bool ending() const { return ending_; }

  bool is_readable() const override { return position_ < buffer_.size() || poll_in(0); }
  bool is_writable() const override { return !dropped_; }
  ssize_t read(char* ptr, size_t size) override {
    if (position_ == buffer_.size() && !fill()) return -1;
    const std::size_t n = std::min(size, buffer_.size() - position_);
    std::memcpy(ptr, buffer_.data() + position_, n);
    position_ += n;
    consumed_.append(ptr, n);
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (dropped_) return -1;
    if (discard_writes_) return static_cast<ssize_t>(size);
    return send_all({ptr, size}) ? static_cast<ssize_t>(size) : -1;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  bool poll_in(int timeout_ms) const {
    if (ssl_ != nullptr && SSL_pending(ssl_) > 0) return true;
    pollfd waiting{fd_, POLLIN, 0};
    return ::poll(&waiting, 1, timeout_ms) > 0;
  }

  // Waits for bytes in short steps, so a stopping server is noticed; false at the end of the stream.
  bool fill() {
    while (!poll_in(static_cast<int>(kStopCheck.count()))) {
      if (state_.stopping) return false;
    }
    char chunk[16 * 1024];
    const long n = ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.assign(chunk, static_cast<std::size_t>(n));
    position_ = 0;
    return true;
  }

  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const long n = ssl_ != nullptr ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                                     : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  template <typename Query>
  void address_of(Query query, std::string& ip, int& port) const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (query(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(address.sin_port);
  }

  State& state_;
  int fd_;
  int number_ = 0;
  SSL* ssl_ = nullptr;
  std::string buffer_;
  std::size_t position_ = 0;
  std::string consumed_;
  bool discard_writes_ = false;
  bool dropped_ = false;
  bool ending_ = false;
};

// cpp-httplib's server with our connections: it accepts, parses requests and writes answers; each
// accepted socket comes to process_and_close_socket, which serves it through a Connection.
class LoopbackServer::Engine final : public httplib::Server {
 public:
  explicit Engine(State& state) : state_(state) {
    new_task_queue = [] { return new ThreadPerConnection; };
    const Handler any = [this](const httplib::Request& request, httplib::Response& response) {
      respond(request, response);
    };
    Get(kAnyPath, any);
    Post(kAnyPath, any);
    Put(kAnyPath, any);
    Patch(kAnyPath, any);
    Delete(kAnyPath, any);
    Options(kAnyPath, any);
  }
  ~Engine() override {
    stop();
    if (listener_.joinable()) listener_.join();
  }

  /// Listens on 127.0.0.1 with a port the system picks; returns it.
  std::uint16_t start() {
    const int port = bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("the loopback server cannot listen on 127.0.0.1");
    ::fcntl(svr_sock_, F_SETFD, FD_CLOEXEC);
    listener_ = std::thread([this] { listen_after_bind(); });
    // stop() does nothing before the loop runs; the destructor must not race it.
    while (!is_running()) std::this_thread::yield();
    return static_cast<std::uint16_t>(port);
  }

 private:
  bool process_and_close_socket(socket_t fd) override {
    Connection connection(state_, fd);
    if (!connection.handshake()) return false;
    current_ = &connection;
    while (connection.wait_for_request()) {
      if (!(state_.options.raw ? serve_raw(connection) : serve(connection))) break;
    }
    current_ = nullptr;
    return true;
  }

  bool serve(Connection& connection) {
    bool client_closes = false;
    const bool written = process_request(connection, !state_.options.keep_alive, client_closes,
                                         [&](httplib::Request& request) { prepare(connection, request); });
    add_busy_time();
    return written && !client_closes && state_.options.keep_alive && !connection.ending();
  }

  // The head is complete, the body not yet read. The answer goes out as given: uncompressed,
  // whole, without an interim 100 Continue.
  void prepare(Connection& connection, httplib::Request& request) {
    head_ = connection.take_consumed();
    head_.resize(head_.size() - 2);
    request.headers.erase("Accept-Encoding");
    request.headers.erase("Expect");
    request.ranges.clear();
  }

  void respond(const httplib::Request& request, httplib::Response& response) {
    RecordedRequest recorded = parse_head(std::move(head_));
    recorded.body = request.body;
    // cpp-httplib reads a body for POST, PUT, PATCH and DELETE only; a client may send one with any method.
    if (current_->take_consumed().empty()) current_->read_body(recorded);
    recorded.connection = current_->number();
    const Answer answer = state_.record_and_answer(std::move(recorded));
    answer_started_ = Clock::now();
    if (answer.raw || answer.hang || answer.endless) {
      current_->deliver(answer, answer.raw.value_or(""));
      return;
    }
    if (answer.close) current_->end_after_answer();
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    response.body = answer.body;
  }

  bool serve_raw(Connection& connection) {
    std::optional<RecordedRequest> request = connection.read_request();
    if (!request) return false;
    request->connection = connection.number();
    const Answer answer = state_.record_and_answer(std::move(*request));
    answer_started_ = Clock::now();
    const std::string bytes =
        answer.raw ? *answer.raw : answer.hang ? "" : wire_bytes(answer, state_.options.keep_alive);
    const bool open = connection.deliver(answer, bytes);
    add_busy_time();
    return open && state_.options.keep_alive;
  }

  void add_busy_time() {
    if (answer_started_ == Clock::time_point{}) return;
    const auto spent = Clock::now() - std::exchange(answer_started_, Clock::time_point{});
    std::lock_guard lock(state_.mutex);
    state_.busy += std::chrono::duration_cast<std::chrono::nanoseconds>(spent);
  }

  State& state_;
  std::thread listener_;
  // cpp-httplib's handlers see only the request; each connection has a thread of its own, so these
  // carry the connection being served, its head and when its answer began.
  static thread_local Connection* current_;
  static thread_local std::string head_;
  static thread_local Clock::time_point answer_started_;
};

thread_local LoopbackServer::Connection* LoopbackServer::Engine::current_ = nullptr;
thread_local std::string LoopbackServer::Engine::head_;
thread_local Clock::time_point LoopbackServer::Engine::answer_started_;

LoopbackServer::LoopbackServer(Handler handler, ServerOptions options)
    : state_(std::make_unique<State>(std::move(handler), options)) {
  if (options.tls) {
    std::signal(SIGPIPE, SIG_IGN);  // SSL_write has no MSG_NOSIGNAL
    certificate_ = std::make_unique<TestCertificate>();
    state_->tls = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(state_->tls, certificate_->certificate());
    SSL_CTX_use_PrivateKey(state_->tls, certificate_->key());
  }
  engine_ = std::make_unique<Engine>(*state_);
  port_ = engine_->start();
}

LoopbackServer::~LoopbackServer() {
  state_->stop();
  engine_.reset();
}

std::string LoopbackServer::url(std::string_view path) const {
  return fmt::format("{}://127.0.0.1:{}{}", certificate_ ? "https" : "http", port_, path);
}

const std::string& LoopbackServer::certificate_file() const {
  static const std::string none;
  return certificate_ ? certificate_->certificate_file() : none;
}

void LoopbackServer::route(std::string path, Answer answer) {
  std::lock_guard lock(state_->mutex);
  state_->routes[std::move(path)] = std::move(answer);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

RecordedRequest LoopbackServer::last_request() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests.empty() ? RecordedRequest{} : state_->requests.back();
}

std::vector<std::string> LoopbackServer::request_lines() const {
  std::vector<std::string> lines;
  for (const RecordedRequest& request : requests()) lines.push_back(request.method + " " + request.target);
  return lines;
}

int LoopbackServer::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

std::chrono::nanoseconds LoopbackServer::busy_time() const {
  std::lock_guard lock(state_->mutex);
  return state_->busy;
}

void LoopbackServer::forget() {
  std::lock_guard lock(state_->mutex);
  state_->requests.clear();
  state_->connections = 0;
  state_->busy = {};
}

}  // namespace tamso::support::testing
