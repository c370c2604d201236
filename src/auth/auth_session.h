#pragma once
// What a successful authentication gives its caller: the parts of the validated claims that
// programs show or use.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "auth/claims.h"

namespace tamso::auth {

struct AuthSession {
  std::string sub;
  std::string name;
  std::string iss;
  std::optional<std::string> email;
  /// The `exp` claim; the Unix epoch when its year falls outside -262143 to 262142.
  std::chrono::sys_seconds expires_at;
  std::optional<TokenScope> scope;

  bool operator==(const AuthSession&) const = default;
};

/// The session of validated `claims`.
AuthSession session_from_claims(const Claims& claims);

}  // namespace tamso::auth
