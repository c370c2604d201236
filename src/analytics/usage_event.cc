#include "analytics/usage_event.h"

#include <string_view>

namespace tamso::analytics {

namespace {

// A JSON string token; throws nlohmann's type_error for text that is not UTF-8.
std::string quoted(const std::string& text) { return nlohmann::json(text).dump(); }

// Appends `,"name":"value"` (without the comma for the first member).
void member(std::string& out, const char* name, const std::string& value, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += name;
  out += "\":";
  out += quoted(value);
}

void optional_member(std::string& out, const char* name, const std::optional<std::string>& value) {
  if (value) member(out, name, *value);
}

std::string encode_user(const UserDetails& user) {
  std::string out = "{";
  member(out, "userId", user.user_id, true);
  optional_member(out, "orgId", user.org_id);
  optional_member(out, "tenantId", user.tenant_id);
  optional_member(out, "scope", user.scope);
  return out + "}";
}

std::string encode_platform(const PlatformDetails& platform) {
  std::string out = "{";
  member(out, "osName", platform.os_name, true);
  member(out, "osVersion", platform.os_version);
  member(out, "arch", platform.arch);
  member(out, "appVersion", platform.app_version);
  return out + "}";
}

}  // namespace

Result<std::string> encode_usage_event(const UsageEvent& event) {
  // Written by hand: the fixed member order matters to the endpoint, and nlohmann's objects sort.
  try {
    std::string out = "{";
    member(out, "eventName", event.event_name, true);
    if (event.user_details) out += ",\"userDetails\":" + encode_user(*event.user_details);
    out += ",\"platformDetails\":" + encode_platform(event.platform_details);
    out += ",\"eventDetails\":" + event.event_details.dump();
    return out + "}";
  } catch (const nlohmann::json::exception& error) {
    // nlohmann prefixes its texts with "[json.exception.type_error.316] "; users need only the rest.
    std::string_view what = error.what();
    if (const auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
    return fail("the usage event cannot be encoded as JSON: {}", what);
  }
}

}  // namespace tamso::analytics
