#pragma once
// Sending usage events to the metrics endpoint: one short-lived thread per event, every outcome
// only logged (TRACE, target "tamso_analytics"), never reported to the caller.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/event.h"
#include "analytics/usage_event.h"
#include "auth/auth_client.h"
#include "config/settings.h"
#include "web/url.h"

namespace tamso::analytics {

/// Where "metrics_endpoint_url" falls back to when it does not parse: no connection succeeds.
inline constexpr std::string_view kUnusableEndpoint = "http://localhost:0";

/// Limits of one request. The verifier waits for its event before it exits, so a dead or silent
/// endpoint may hold the exit at most `overall` (after the token store was read).
struct DeliveryTimeouts {
  std::chrono::milliseconds connect{2'000};
  std::chrono::milliseconds overall{5'000};
};

/// What a program needs to send events; never changed once made, so threads share it freely.
struct UsageClient {
  web::Url endpoint;
  std::string app_version;
  std::string api_key;                // sent as "x-api-key"
  std::string hosted_service_domain;  // names the tenant of a token's issuer
  DeliveryTimeouts timeouts;
};

/// A client for `endpoint`, or, when none is given, for the "metrics_endpoint_url" setting
/// (kUnusableEndpoint when that does not parse). Key and tenant domain come from `settings`.
UsageClient usage_client_new(const config::Settings& settings, std::optional<web::Url> endpoint,
                             std::string app_version, DeliveryTimeouts timeouts = {});

/// Builds the request body of `event` (see collect_user_details) and posts it, on a new thread
/// named "analytics" that owns copies of its inputs. With `wait` the call returns when the
/// request has ended; otherwise at once, the thread detached (cut off if the process ends first).
/// Never fails.
void send_usage_event(const UsageClient& client, Event event, const std::optional<auth::AuthClient>& auth, bool wait);

/// POSTs the JSON encoding of `event` to `endpoint` with "Content-Type: application/json" and
/// "x-api-key: `api_key`" on a new HTTP client; only the status is looked at. Never fails.
void post_usage_event(const web::Url& endpoint, UsageEvent event, std::string_view api_key,
                      DeliveryTimeouts timeouts = {});

}  // namespace tamso::analytics
