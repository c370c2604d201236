#pragma once
// Failures of an HTTP exchange, by the phase in which they happened.

#include <cstdint>
#include <string>

#include "support/error.h"

namespace tamso::web {

/// An HTTP failure. `error()` is a tamso::Error whose message names the kind and the URL
/// ("error sending request for url (http://host/)") and whose cause says why ("Connection
/// refused", "no response head within 30000 ms"). URL user info never appears in it.
class HttpError {
 public:
  enum class Kind {
    Builder,   ///< the request could not be built: bad header, unsupported URL, client set-up
    Request,   ///< connecting, TLS, sending, or no response head in time
    Redirect,  ///< too many redirects, or one that cannot be followed
    Status,    ///< a 4xx or 5xx status, made by Response::error_for_status()
    Body,      ///< the connection failed while the body was read
    Decode,    ///< a broken compressed body, or the time limit ran out while the body was read
  };

  HttpError(Kind kind, Error error) : kind_(kind), error_(std::move(error)) {}

  Kind kind() const { return kind_; }
  /// True for Body and Decode: the response head arrived, the body did not.
  bool is_body_error() const { return kind_ == Kind::Body || kind_ == Kind::Decode; }
  const Error& error() const& { return error_; }
  /// The message alone ("error sending request for url (...)").
  const std::string& message() const { return error_.message(); }

  /// Lets TRY pass an HttpError on from a function that returns Result<T>.
  operator Error() const { return error_; }  // NOLINT(google-explicit-constructor)

 private:
  Kind kind_;
  Error error_;
};

/// The message text of a kind: "builder error", "error sending request", "error following
/// redirect", "HTTP status client error" or "HTTP status server error" (by `status`),
/// "request or response body error", "error decoding response body".
std::string describe_kind(HttpError::Kind kind, std::uint16_t status = 0);

}  // namespace tamso::web
