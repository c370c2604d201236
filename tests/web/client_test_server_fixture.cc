/*
 * Turns each recorded request into a canned answer, so client tests can provoke redirects,
 * encodings, stalls and broken transfers on demand. The server built at the end calls the routing
 * function, which picks an answer from the request target alone and keeps no state between
 * requests. Compressed bodies are made on the fly by the same helper that tests can call
 * themselves.
 */
#include "web/client_test_server.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <fmt/format.h>

namespace tamso::web::testing {
namespace {

std::string zlib_compress(std::string_view text, int window_bits) {
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  // The bound depends on the wrapper chosen in deflateInit2, so it is asked for after that call.
  // With room for the whole result, a single deflate call with Z_FINISH can complete the stream.
  std::string out(deflateBound(&stream, text.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string compress_text(std::string_view encoding, std::string_view text) {
  // zlib reads 31 as 15 + 16: a 32 KiB window in a gzip wrapper. Plain 15 gives the zlib wrapper,
  // which is what HTTP means by "deflate".
  if (encoding == "gzip") return zlib_compress(text, 31);
  if (encoding == "deflate") return zlib_compress(text, 15);
  if (encoding == "br") {
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    // Holds the buffer's capacity going in and the compressed length coming out.
    size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const uint8_t*>(text.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
  }
  // Any other encoding name ends up here, not just "zstd".
  std::string out(ZSTD_compressBound(text.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3));
  return out;
}

namespace {

using support::testing::Answer;
using support::testing::RecordedRequest;

Answer client_test_route(const RecordedRequest& request) {
  const std::string& target = request.target;
  const std::string path = target.substr(0, target.find('?'));
  // Only the first '?' splits, so "/redirect-to?/echo?x=1" yields the query "/echo?x=1", used
  // undecoded as the Location.
  const std::string query = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
  if (path == "/echo" || target.starts_with("http://")) {
    return {200, "OK", {{"Content-Type", "text/plain"}}, request.head + "\r\n" + request.body};
  }
  if (path.starts_with("/status/")) {
    const int status = std::stoi(path.substr(8));
    return {status, "Custom Reason", {}, fmt::format("status {}", status)};
  }
  if (path.starts_with("/redirect/")) {
    // "/redirect/2" leads to /redirect/1, then /redirect/0: two redirects, three requests.
    const int left = std::stoi(path.substr(10));
    if (left == 0) return {200, "OK", {}, "done"};
    return {302, "Found", {{"Location", fmt::format("/redirect/{}", left - 1)}}, ""};
  }
  if (path == "/loop") return {302, "Found", {{"Location", "/loop"}}, ""};
  if (path == "/redirect-to") return {302, "Found", {{"Location", query}}, ""};
  if (path == "/gzip" || path == "/deflate" || path == "/br" || path == "/zstd") {
    const std::string encoding = path.substr(1);
    return {200, "OK", {{"Content-Encoding", encoding}}, compress_text(encoding, kCompressedText)};
  }
  if (path == "/broken-gzip") return {200, "OK", {{"Content-Encoding", "gzip"}}, "this is not gzip data at all"};
  if (path == "/headers") {
    return {200, "OK",
            {{"Set-Cookie", "a=1"}, {"X-Bin", "caf\xe9"}, {"Set-Cookie", "b=2"},
             {"Content-Type", "text/plain; charset=utf-8"}},
            "h"};
  }
  if (path == "/conn") return {200, "OK", {}, std::to_string(request.connection)};
  // The body stops 90 bytes short of its declared length; the routes using it differ in whether
  // the connection then hangs or closes.
  constexpr std::string_view kPartial = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789";
  if (path == "/slow-head") return {.hang = true};
  if (path == "/slow-body") return {.hang = true, .raw = std::string(kPartial)};
  if (path == "/drop") return {.raw = "", .close = true};
  if (path == "/drop-body") return {.raw = std::string(kPartial), .close = true};
  // Without a Content-Length, only the closing of the connection would end this body.
  if (path == "/endless") return {.raw = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", .endless = true};
  return {404, "Not Found", {}, "no such route"};
}

}  // namespace

support::testing::LoopbackServer client_test_server(bool tls) {
  return support::testing::LoopbackServer(client_test_route, {.tls = tls, .raw = true, .keep_alive = true});
}

}  // namespace tamso::web::testing
