#pragma once
// A source of a test case (an OpenAPI description, operation file, data set or Lua script) and the
// credentials used to fetch it.

#include <filesystem>
#include <optional>
#include <string>

#include "models/binding.h"
#include "support/error.h"

namespace tamso::models {

/// Credentials for fetching a remote source. `secret` is a secret: it never appears in the
/// diagnostic form or in a log record.
struct ServerAuth {
  std::optional<std::string> scheme;
  std::optional<std::string> header;
  std::optional<std::string> username;
  std::string secret;

  /// ServerAuth { scheme: ..., header: ..., username: ..., secret: "[redacted]" }
  std::string to_debug_string() const;

  /// A copy with the bindings of scheme, header, username and secret resolved, in that order. A
  /// result that is not a String leaves an optional field absent and the secret empty. The secret
  /// is resolved without trace records, so it never reaches the log. Stops at the first error.
  Result<ServerAuth> resolve_expressions(DataResolver& resolver) const;

  bool operator==(const ServerAuth&) const = default;
};

/// One entry of a test case's sources: a local path, a URI, or both.
struct SourceFile {
  std::string name;
  std::optional<std::filesystem::path> path;
  std::optional<std::string> uri;
  std::optional<ServerAuth> auth;

  /// SourceFile { name: ..., path: ..., uri: ..., auth: ... }, with user information in the URI
  /// and the secret replaced by a placeholder.
  std::string to_debug_string() const;

  bool operator==(const SourceFile&) const = default;
};

}  // namespace tamso::models
