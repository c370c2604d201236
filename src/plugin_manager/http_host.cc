/*
 * Turns a plug-in's request value into one HTTP exchange and turns the answer back into a value.
 * The packed form is unpacked first, and the plain value then goes through three steps in order:
 * the URL is built, a client is made for this call, and the request is assembled and sent. A
 * failure at any of these steps ends the call with a text for the plug-in. The code here keeps no
 * state between calls; a connection cache, if the options hold one, is handed on to each client.
 */
#include "plugin_manager/http_host.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "plugin_manager/wit/http_dump.h"
#include "plugin_manager/wit/string_value.h"
#include "plugin_manager/wit/value_tree.h"
#include "support/logger.h"
#include "support/text.h"
#include "support/try.h"
#include "web/headers.h"
#include "web/http_client.h"
#include "web/percent_encoding.h"

namespace tamso::plugin_manager {
namespace {

constexpr std::string_view kTarget = "plugin_manager::plugins";
// Becomes the client's read_timeout, the one timeout set here.
constexpr auto kTimeLimit = std::chrono::seconds(30);
constexpr unsigned kRedirectLimit = 10;

// The text of a value that should be a String; every other kind reads as the empty text.
std::string string_or_empty(const models::DataValue* value) {
  const std::string* text = value != nullptr ? value->if_string() : nullptr;
  return text != nullptr ? *text : std::string();
}

// Removes one slash at most, so "//a" becomes "/a".
std::string_view without_leading_slash(std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  return path;
}

// Joins by the form of the base path. A base path "/api" gets the path appended after exactly one
// added slash, so "items" and "/items" both give "/api/items". An empty path still adds the slash
// and gives "/api/".
Result<web::Url> join_path(web::Url base, std::string_view path) {
  const std::string base_path = base.path();
  if (base_path == "/") return TRY_CONTEXT(web::Url::parse(path, base), "'path' is not valid");
  if (base_path.empty() || !base_path.ends_with('/')) {
    // The path setter encodes "?" and "#", so a query written into "path" stays in the path.
    base.set_path(fmt::format("{}/{}", base_path, without_leading_slash(path)));
    return base;
  }
  // The base path ends in a slash here. A reference that starts with a slash would replace the
  // whole base path under the usual URL rules, so it is stripped first: "/api/" with "/items"
  // gives "/api/items".
  return TRY_CONTEXT(base.join(without_leading_slash(path)), "'path' is not valid");
}

// Sorts pointers to the entries by name, so the text does not depend on the map's iteration order
// and no value is copied. {"b": "x y", "a": "1"} gives "a=1&b=x%20y". A value that is not a String
// leaves its name with nothing after the "=".
std::string encode_query_map(const models::DataMap& entries) {
  std::vector<const std::pair<const std::string, models::DataValue>*> sorted;
  for (const auto& entry : entries) sorted.push_back(&entry);
  std::ranges::sort(sorted, {}, [](const auto* entry) { return std::string_view(entry->first); });
  std::string query;
  for (const auto* entry : sorted) {
    // The first entry adds at least "=", so a non-empty query marks every later entry, even after
    // an empty name and value.
    if (!query.empty()) query += '&';
    web::percent_encode_append(query, entry->first, web::EncodeSet::NonAlphanumeric);
    query += '=';
    web::percent_encode_append(query, string_or_empty(&entry->second), web::EncodeSet::NonAlphanumeric);
  }
  return query;
}

// Only the Boolean false turns redirects off. A missing option or one of another kind, such as the
// String "false", keeps the limit of 10.
web::RedirectPolicy redirect_policy(const models::DataValue& request) {
  const models::DataValue* options = request.find("options");
  const models::DataValue* follow = options != nullptr ? options->find("followRedirects") : nullptr;
  const bool* flag = follow != nullptr ? follow->if_boolean() : nullptr;
  if (flag != nullptr && !*flag) return web::RedirectPolicy::none();
  return web::RedirectPolicy::limited(kRedirectLimit);
}

web::Request make_request(const models::DataValue& request, web::Url url) {
  web::Request prepared;
  const std::string method = string_or_empty(request.find("method"));
  prepared.method = web::is_valid_method(method) ? method : "GET";
  prepared.url = std::move(url);
  if (const models::DataValue* headers = request.find("headers"); headers != nullptr && headers->is_map()) {
    // A header whose value is not a String is sent with an empty value; it is not dropped.
    for (const auto& [name, value] : *headers->if_map()) prepared.headers.push_back({name, string_or_empty(&value)});
  }
  if (const models::DataValue* body = request.find("body")) {
    if (const std::string* text = body->if_string()) {
      prepared.body = *text;
    } else if (const models::Bytes* bytes = body->if_bytes()) {
      prepared.body = std::string(bytes->data().begin(), bytes->data().end());
    } else {
      prepared.body = body->to_string();
    }
  }
  return prepared;
}

bool is_visible_text(std::string_view value) {
  // Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7e.
  // The empty text passes.
  return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

models::DataValue header_value(const std::string& raw) {
  if (is_visible_text(raw)) return models::DataValue::string(raw);
  return models::DataValue::from_byte_slice(std::string_view(raw));
}

models::DataValue response_value(const web::Response& response) {
  models::DataMap map;
  map.emplace("status_code", models::DataValue::uinteger(response.status));
  // Without headers the key "headers" is left out, while "body" is present even when it is empty.
  if (!response.headers.empty()) {
    models::DataMap headers;
    for (const web::Header& header : response.headers) {
      // The name is lower-cased before the lookup, so "Set-Cookie" and "set-cookie" share one
      // entry. The lookup creates a missing entry with a default value, which lets first and
      // repeated occurrences take the same merge.
      models::DataValue& entry = headers[text::to_lower_ascii(header.name)];
      entry = entry.merge(header_value(header.value));
    }
    map.emplace("headers", models::DataValue::map(std::move(headers)));
  }
  map.emplace("body", models::DataValue::from_byte_slice(std::string_view(response.body)));
  return models::DataValue::map(std::move(map));
}

}  // namespace

Result<web::Url> build_request_url(const models::DataValue& request) {
  const models::DataValue* base = request.find("base-uri");
  if (base == nullptr) return fail("'base-uri' is missing");
  // A "base-uri" of another kind reads as the empty text and is reported as not valid, not as
  // missing.
  auto url = TRY_CONTEXT(web::Url::parse(string_or_empty(base)), "'base-uri' is not valid");
  if (const models::DataValue* path = request.find("path")) url = TRY(join_path(std::move(url), string_or_empty(path)));
  // Set after the path, on the joined URL. A String goes to the setter as it stands, while a Map
  // is percent-encoded first; a query of any other kind is ignored.
  if (const models::DataValue* query = request.find("query")) {
    if (const std::string* text = query->if_string()) {
      url.set_query(*text);
    } else if (const models::DataMap* entries = query->if_map()) {
      url.set_query(encode_query_map(*entries));
    }
  }
  return url;
}

std::expected<models::DataValue, std::string> execute_http_request(const models::DataValue& request,
                                                                   const HttpHostOptions& options) {
  // Dumped before the URL is built, so a request that fails there still shows up. The level test
  // avoids building the dump when nobody reads it.
  if (log::enabled(log::Level::Debug, kTarget)) log::debug(kTarget, "{}", wit::pack_unpack::dump_http_request(request));

  // The URL comes before the client, so a request with a bad address ends without one being made.
  auto url = build_request_url(request);
  if (!url) return std::unexpected(fmt::format("Failed to build url: {:#}", url.error()));

  web::ClientOptions client_options;
  client_options.redirects = redirect_policy(request);
  client_options.user_agent = fmt::format("Tamso/v{}", options.host_version);
  client_options.read_timeout = kTimeLimit;
  client_options.proxy = options.proxy;
  client_options.connections = options.connections;
  auto client = web::HttpClient::create(std::move(client_options));
  if (!client) return std::unexpected(fmt::format("Failed to build HTTP client: {:#}", client.error().error()));

  const web::Request prepared = make_request(request, std::move(*url));
  if (log::enabled(log::Level::Debug, kTarget)) log::debug(kTarget, "Sending request: {}", web::describe_request(prepared));
  auto response = client->send(prepared);
  if (!response) {
    const std::string cause = response.error().error().full();
    // Body errors carry their prefix both in the log and in the text for the plug-in. For an
    // earlier failure only the log line has a prefix, and the plug-in gets the bare cause.
    if (response.error().is_body_error()) {
      std::string message = fmt::format("Failed to read response body: {}", cause);
      log::error(kTarget, "{}", message);
      return std::unexpected(std::move(message));
    }
    log::error(kTarget, "Error sending request: {}", cause);
    return std::unexpected(cause);
  }

  models::DataValue value = response_value(*response);
  if (log::enabled(log::Level::Debug, kTarget)) log::debug(kTarget, "{}", wit::pack_unpack::dump_http_response(value));
  return value;
}

// The return type has no outer Result, so failures of unpacking and packing also reach the plug-in
// as an ordinary string-value error.
std::expected<wit::WitDataValue, wit::StringValue> host_http_execute_request(const HttpHostOptions& options,
                                                                             wit::WitDataValue request) {
  auto value = wit::unpack_data_value_owned(std::move(request));
  if (!value) {
    return std::unexpected(wit::string_value_from_string(fmt::format("The request is not a valid value: {:#}", value.error())));
  }
  auto response = execute_http_request(*value, options);
  if (!response) return std::unexpected(wit::string_value_from_string(std::move(response).error()));
  auto packed = wit::pack_data_value_owned(std::move(*response));
  if (!packed) {
    return std::unexpected(wit::string_value_from_string(fmt::format("The response cannot be returned: {:#}", packed.error())));
  }
  return std::move(*packed);
}

}  // namespace tamso::plugin_manager
