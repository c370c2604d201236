#pragma once
// The loopback server of the client tests, in raw mode (the request head echoed byte for byte, the
// reason phrases and header order given), optionally over TLS. Routes by path:
//   /echo            200, the body is the request head, a blank line and the request body
//   /status/N        status N
//   /redirect/N      302 to /redirect/N-1; /redirect/0 answers 200 "done"
//   /loop            302 to itself
//   /redirect-to?U   302 to U
//   /gzip /deflate /br /zstd   kCompressedText, compressed with that encoding
//   /broken-gzip     Content-Encoding gzip over bytes that are not gzip
//   /headers         repeated Set-Cookie headers and a value with a byte above 0x7E
//   /conn            the number of the connection that carries the request
//   /slow-head       no answer until the server stops
//   /slow-body       a head promising 100 bytes, 10 bytes, then nothing until the server stops
//   /drop            closes the connection without an answer
//   /drop-body       a head promising 100 bytes, 10 bytes, then closes
//   /endless         a head without length, then bytes until the client goes away
// A request whose target is an absolute URL (as sent to a proxy) is answered like /echo.
// Routes added with route() are answered before these.

#include <string>
#include <string_view>

#include "support/loopback_server.h"

namespace tamso::web::testing {

inline constexpr std::string_view kCompressedText = "The same text in every encoding, repeated. The same text.";

/// `text` compressed with "gzip", "deflate", "br" or "zstd".
std::string compress_text(std::string_view encoding, std::string_view text);

/// Starts the server; with `tls` it speaks HTTPS with a fresh self-signed certificate.
support::testing::LoopbackServer client_test_server(bool tls = false);

}  // namespace tamso::web::testing
