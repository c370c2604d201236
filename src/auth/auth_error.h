#pragma once
// The one error value of hosted-service authentication. Users read its display text, so the texts
// are part of the interface; callers that need to decide look at the kind, never at the text.

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "support/error.h"

namespace tamso::auth {

class AuthErrorKind {
 public:
  /// The variants, in their fixed order.
  enum class Kind : std::uint8_t {
    NotAuthenticated,
    TokenExpired,
    Unauthorized,
    Network,
    InvalidToken,
    Storage,
    Config,
    Io,
    Unexpected,
  };

  /// No signed token is stored for the tenant.
  static AuthErrorKind not_authenticated() { return AuthErrorKind(Kind::NotAuthenticated, {}); }
  /// The stored or freshly received signed token is past its expiry.
  static AuthErrorKind token_expired() { return AuthErrorKind(Kind::TokenExpired, {}); }
  /// The hosted service refused the API token; `reason` is a complete sentence.
  static AuthErrorKind unauthorized(std::string reason) { return {Kind::Unauthorized, std::move(reason)}; }
  /// A request could not be built, sent or read; `client_error` is the HTTP client's own text.
  static AuthErrorKind network(std::string client_error) { return {Kind::Network, std::move(client_error)}; }
  static AuthErrorKind invalid_token(std::string text) { return {Kind::InvalidToken, std::move(text)}; }
  static AuthErrorKind storage(std::string text) { return {Kind::Storage, std::move(text)}; }
  static AuthErrorKind config(std::string text) { return {Kind::Config, std::move(text)}; }
  /// A failed file operation: the system's description and " (os error N)".
  static AuthErrorKind io(std::error_code code);
  /// A failed file operation whose text is already complete (for example it names the file).
  static AuthErrorKind io_message(std::string text) { return {Kind::Io, std::move(text)}; }
  static AuthErrorKind unexpected(std::string text) { return {Kind::Unexpected, std::move(text)}; }

  Kind kind() const { return kind_; }
  /// The payload text (the reason, the client's or system's error text); empty for the two fixed kinds.
  const std::string& payload() const { return payload_; }

  /// The one-line text shown to users, e.g. "storage error: ciphertext too short".
  std::string display() const;

  /// The same text as a support error, for code that reports through tamso::Error.
  Error to_error() const { return Error(display()); }

  bool operator==(const AuthErrorKind&) const = default;

 private:
  AuthErrorKind(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}

  Kind kind_;
  std::string payload_;
};

/// A value or the authentication error that prevented it.
template <typename T>
using AuthResult = std::expected<T, AuthErrorKind>;

}  // namespace tamso::auth

/// "{}" is the display text.
template <>
struct fmt::formatter<tamso::auth::AuthErrorKind> : fmt::formatter<std::string_view> {
  auto format(const tamso::auth::AuthErrorKind& error, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(error.display(), ctx);
  }
};
