#pragma once
// The request body of a usage event: who caused it, where, and its details.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "support/error.h"

namespace tamso::analytics {

/// Who caused the event; taken from a validated signed token, never the token itself.
struct UserDetails {
  std::string user_id;                 // "userId"
  std::optional<std::string> org_id;     // "orgId"
  std::optional<std::string> tenant_id;  // "tenantId"
  std::optional<std::string> scope;      // "read" or "write"

  bool operator==(const UserDetails&) const = default;
};

/// Where the event happened.
struct PlatformDetails {
  std::string os_name;      // "osName"
  std::string os_version;   // "osVersion"
  std::string arch;         // "arch"
  std::string app_version;  // "appVersion"

  bool operator==(const PlatformDetails&) const = default;
};

struct UsageEvent {
  std::string event_name;
  std::optional<UserDetails> user_details;
  PlatformDetails platform_details;
  /// A JSON object; its members are written in ascending byte order of their keys.
  nlohmann::json event_details = nlohmann::json::object();
};

/// Compact JSON (no whitespace): "eventName", "userDetails" (left out when absent), "platformDetails",
/// "eventDetails", each object's members in that fixed order except "eventDetails", whose keys come
/// sorted. Fails only when a text is not valid UTF-8.
Result<std::string> encode_usage_event(const UsageEvent& event);

}  // namespace tamso::analytics
