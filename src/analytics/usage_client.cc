#include "analytics/usage_client.h"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "analytics/user_details.h"
#include "support/log.h"
#include "support/logger.h"
#include "web/http_client.h"
#include "web/http_status.h"

namespace tamso::analytics {

namespace {

constexpr std::string_view kTarget = "tamso_analytics";

void trace(log::Fields fields, std::string_view message) {
  log::write(log::Level::Trace, kTarget, std::move(fields), "{}", message);
}

web::Url endpoint_from_setting(std::string_view setting) {
  if (auto parsed = web::Url::parse(setting)) return *std::move(parsed);
  return *web::Url::parse(kUnusableEndpoint);  // a constant that parses
}

// Everything the thread needs, owned by it.
struct Delivery {
  web::Url endpoint;
  std::string app_version;
  std::string api_key;
  std::string hosted_service_domain;
  DeliveryTimeouts timeouts;
  Event event;
  std::optional<auth::AuthClient> auth;
};

constexpr const char* kThreadName = "analytics";

void usage_thread_body(Delivery delivery) {
  // Named here too, so that even its first log line carries the name (see send_usage_event).
  ::pthread_setname_np(::pthread_self(), kThreadName);
  // Sending must never end the program: an exception here is dropped like any failed send.
  try {
    UsageEvent usage = collect_user_details(std::move(delivery.event), delivery.app_version, delivery.auth,
                                            delivery.hosted_service_domain);
    post_usage_event(delivery.endpoint, std::move(usage), delivery.api_key, delivery.timeouts);
  } catch (...) {
  }
}

std::expected<web::HttpClient, web::HttpError> make_client(DeliveryTimeouts timeouts) {
  web::ClientOptions options;
  options.connect_timeout = timeouts.connect;
  options.timeout = timeouts.overall;
  return web::HttpClient::create(std::move(options));
}

web::Request make_request(const web::Url& endpoint, std::string body, std::string_view api_key) {
  web::Request request;
  request.method = "POST";
  request.url = endpoint;
  request.headers = {{"Content-Type", "application/json"}, {"x-api-key", std::string(api_key)}};
  request.body = std::move(body);
  // The answer is only looked at for its status; an endless one must not fill the memory.
  request.body_limit = 64 * 1024;
  return request;
}

void log_failure(const std::string& error) { trace({{"error", error}}, "failed to send analytics event"); }

}  // namespace

UsageClient usage_client_new(const config::Settings& settings, std::optional<web::Url> endpoint,
                             std::string app_version, DeliveryTimeouts timeouts) {
  return UsageClient{
      endpoint ? *std::move(endpoint) : endpoint_from_setting(settings.metrics_endpoint_url),
      std::move(app_version),
      settings.metrics_api_key,
      settings.hosted_service_domain,
      timeouts,
  };
}

void send_usage_event(const UsageClient& client, Event event, const std::optional<auth::AuthClient>& auth, bool wait) {
  Delivery delivery{client.endpoint,  client.app_version, client.api_key, client.hosted_service_domain,
                    client.timeouts, std::move(event),   auth};
  std::thread thread;
  try {
    thread = std::thread(usage_thread_body, std::move(delivery));
  } catch (const std::system_error& error) {
    trace({{"error", error.code().message()}}, "Failed to spawn analytics thread (non-fatal)");
    return;
  } catch (const std::exception& error) {
    trace({{"error", error.what()}}, "Failed to spawn analytics thread (non-fatal)");
    return;
  }
  // Named from here as well, so the name is in place before the caller goes on.
  ::pthread_setname_np(thread.native_handle(), kThreadName);
  if (wait) {
    thread.join();
  } else {
    thread.detach();
  }
}

void post_usage_event(const web::Url& endpoint, UsageEvent event, std::string_view api_key,
                      DeliveryTimeouts timeouts) {
  const std::string user_id = event.user_details ? event.user_details->user_id : "<none>";
  trace({{"event", event.event_name}, {"user_id", user_id}}, "sending analytics event");
  // A new client per event: events are rare, and nothing is kept between them.
  auto client = make_client(timeouts);
  if (!client) return log_failure(client.error().message());
  auto payload = encode_usage_event(event);
  if (!payload) return log_failure(payload.error().message());
  trace({{"payload", *payload}}, "analytics payload");
  auto response = client->send(make_request(endpoint, std::move(*payload), api_key));
  if (!response) {
    // A body error keeps its cause: it says the answer passed the limit.
    const bool body = response.error().kind() == web::HttpError::Kind::Body;
    log_failure(body ? response.error().error().full() : response.error().message());
  } else if (response->status >= 200 && response->status <= 299) {
    trace({}, "analytics event sent successfully");
  } else {
    trace({{"status", web::describe_status(response->status)}}, "metrics endpoint returned non-success status");
  }
}

}  // namespace tamso::analytics
