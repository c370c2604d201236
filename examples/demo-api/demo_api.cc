// A small pets API on 127.0.0.1 for the demo and the program's end-to-end tests.
//
//   GET  /pets        200, the list of pets as JSON
//   GET  /pets/{id}   200 with the pet, or 404
//   POST /pets        201 with the new pet (the JSON body's "name", an id assigned)
//   anything else     404
//
// Usage: tamso-demo-api [--port N] [--garbage]. Prints its base URL ("http://127.0.0.1:PORT") as its
// first line of standard output and serves until it is stopped. With --garbage every connection is
// answered with bytes that are not HTTP, to show how the verifier reports a broken server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Filled by read_request and consumed by Pets::handle. The path has its query string cut off
// already, and keep_alive stays true unless the peer sends a "Connection: close" header.
struct Request {
  std::string method;
  std::string path;
  std::string body;
  bool keep_alive = true;
};

struct Response {
  int status = 200;
  std::string body;
};

// The pet store and its routing. One instance is shared by the threads of all connections, so
// handle takes the mutex for the whole request.
class Pets {
 public:
  Pets() {
    add("Rex", "dog");
    add("Tom", "cat");
  }

  Response handle(const Request& request) {
    std::lock_guard lock(mutex_);
    if (request.path == "/pets" && request.method == "GET") {
      json list = json::array();
      // The map is ordered by id, so pets are listed in the order they were added.
      for (const auto& [id, pet] : pets_) list.push_back(pet);
      return {200, list.dump()};
    }
    if (request.path == "/pets" && request.method == "POST") {
      // With exceptions turned off, malformed JSON gives a discarded value that is not an object,
      // so it ends in the same 400 as a missing name.
      json body = json::parse(request.body, nullptr, false);
      if (!body.is_object() || !body.contains("name") || !body["name"].is_string()) {
        return {400, json{{"error", "a pet needs a name"}}.dump()};
      }
      return {201, add(body["name"].get<std::string>(), body.value("kind", "unknown")).dump()};
    }
    if (request.path.starts_with("/pets/") && request.method == "GET") {
      const std::string id = request.path.substr(6);
      // Text that is not a number becomes 0, which never matches because ids start at 1:
      // "/pets/abc" answers 404.
      const auto it = pets_.find(std::atoi(id.c_str()));
      if (it == pets_.end() || id.empty()) return {404, json{{"error", "no such pet"}}.dump()};
      return {200, it->second.dump()};
    }
    return {404, json{{"error", "no such route"}}.dump()};
  }

 private:
  // Called with mutex_ held, except from the constructor, where no other thread can see the object
  // yet. The constructor's two pets take ids 1 and 2, so the first POST gets 3.
  json add(std::string name, std::string kind) {
    const int id = next_id_++;
    json pet{{"id", id}, {"name", std::move(name)}, {"kind", std::move(kind)}};
    pets_[id] = pet;
    return pet;
  }

  std::mutex mutex_;
  std::map<int, json> pets_;
  int next_id_ = 1;
};

// Every status without its own case reads "Not Found", so a new status in Pets::handle needs a
// case here.
std::string_view reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 400: return "Bad Request";
    default: return "Not Found";
  }
}

// Loops because send may accept only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error return instead of a SIGPIPE that would end the process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string lower(std::string text) {
  // tolower is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Reads one request from `pending` and the socket; none when the peer closed or sent nonsense.
std::optional<Request> read_request(int fd, std::string& pending) {
  std::size_t head_end;
  while ((head_end = pending.find("\r\n\r\n")) == std::string::npos) {
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Bounds the head: a peer that never sends the blank line is dropped once more than 65536
    // bytes have piled up.
    if (n <= 0 || pending.size() > 65536) return std::nullopt;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
  Request request;
  const std::string head = pending.substr(0, head_end);
  const auto line_end = head.find("\r\n");
  const std::string line = head.substr(0, line_end);
  const auto space = line.find(' ');
  const auto space2 = line.find(' ', space + 1);
  if (space == std::string::npos || space2 == std::string::npos) return std::nullopt;
  request.method = line.substr(0, space);
  // For "GET /pets/2?x=1 HTTP/1.1" the spaces are at 3 and 15, giving "/pets/2?x=1", which the
  // next line cuts to "/pets/2".
  request.path = line.substr(space + 1, space2 - space - 1);
  if (const auto q = request.path.find('?'); q != std::string::npos) request.path.resize(q);
  std::size_t length = 0;
  // A request line without headers starts the scan at the end of the head, so the loop is skipped.
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    const std::string header = head.substr(pos, end - pos);
    pos = end + 2;
    const auto colon = header.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = lower(header.substr(0, colon));
    std::string value = header.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (name == "content-length") length = std::strtoul(value.c_str(), nullptr, 10);
    if (name == "connection" && lower(value) == "close") request.keep_alive = false;
  }
  // Whatever followed the blank line is the beginning of the body and counts towards its length.
  pending.erase(0, head_end + 4);
  while (pending.size() < length) {
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
  request.body = pending.substr(0, length);
  // Bytes past the body belong to the next request and stay in pending for the next call.
  pending.erase(0, length);
  return request;
}

// Runs on its own thread and owns fd, closing it on every return path shown here. Requests are
// answered one after another until the peer leaves, a send fails or keep_alive is false.
void serve_connection(int fd, Pets& pets, bool garbage) {
  if (garbage) {
    send_all(fd, "\x01\x02 this is not HTTP \xff\xfe\r\n\r\n");
    ::close(fd);
    return;
  }
  std::string pending;
  while (auto request = read_request(fd, pending)) {
    const Response response = pets.handle(*request);
    // Content-Length tells the client where the body ends, which lets the connection stay open for
    // another request.
    const std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + std::string(reason(response.status)) +
                             "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(response.body.size()) +
                             (request->keep_alive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
    if (!send_all(fd, head + response.body) || !request->keep_alive) break;
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  // A test that starts this server and then dies must not leave it running (it would also keep the
  // test runner's output open).
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The death signal only covers a parent that dies after the prctl call; being already
  // re-parented to process 1 means it died earlier.
  if (::getppid() == 1) return 1;
  int port = 0;
  bool garbage = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A trailing "--port" without a value falls through to the usage message and exit code 2.
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--garbage") {
      garbage = true;
    } else {
      std::fprintf(stderr, "usage: tamso-demo-api [--port N] [--garbage]\n");
      return 2;
    }
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 64) != 0) {
    std::perror("tamso-demo-api: cannot listen on 127.0.0.1");
    return 1;
  }
  // With port 0 the kernel picks a free port at bind, so the real one is read back before
  // printing.
  socklen_t size = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  std::printf("http://127.0.0.1:%u\n", ntohs(address.sin_port));
  // Standard output is block-buffered on a pipe; without the flush, a parent waiting for the URL
  // would not see it.
  std::fflush(stdout);

  // Detached threads hold a reference to this object, which stays valid because the accept loop
  // never leaves main.
  Pets pets;
  while (true) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    std::thread(serve_connection, client, std::ref(pets), garbage).detach();
  }
}
