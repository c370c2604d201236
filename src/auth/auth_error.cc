/*
 * Turns an authentication error into the line shown to users: a prefix chosen by kind and then the
 * payload, except for the two kinds whose text is fixed.
 */
#include "auth/auth_error.h"

#include "support/os_error.h"

namespace tamso::auth {

// The code is rendered to text here and not kept, so callers can read only the description.
AuthErrorKind AuthErrorKind::io(std::error_code code) { return {Kind::Io, os_error_text(code)}; }

std::string AuthErrorKind::display() const {
  switch (kind_) {
    case Kind::NotAuthenticated:
      return "not authenticated: run `tamso auth login` to authenticate";
    case Kind::TokenExpired:
      return "token has expired: run `tamso auth login` to re-authenticate";
    case Kind::Unauthorized:
      return "not authorized to use Tamso: " + payload_;
    case Kind::Network:
      return "network error: " + payload_;
    case Kind::InvalidToken:
      return "invalid token: " + payload_;
    case Kind::Storage:
      return "storage error: " + payload_;
    case Kind::Config:
      return "configuration error: " + payload_;
    case Kind::Io:
      return "I/O error: " + payload_;
    case Kind::Unexpected:
      return "unexpected error: " + payload_;
  }
  // Reached only by a value outside the enumerators; with no default label, compilers can warn
  // about a kind missing above.
  return "unexpected error: " + payload_;
}

}  // namespace tamso::auth
