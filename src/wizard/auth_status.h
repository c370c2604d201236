#pragma once
// The hosted-service login that tamso-init's authentication step shows.

#include <chrono>
#include <optional>
#include <string>

namespace tamso::wizard {

/// No tenant URL means no usable stored login.
struct AuthStatusInfo {
  std::optional<std::string> tenant_url;
  std::optional<std::string> user_name;
  std::optional<std::string> user_email;
  std::optional<std::chrono::sys_seconds> expires_at;
  bool operator==(const AuthStatusInfo&) const = default;
};

}  // namespace tamso::wizard
