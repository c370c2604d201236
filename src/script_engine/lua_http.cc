/*
 * Turns a Lua request table into one blocking HTTP exchange and the answer into a Lua table. The
 * request is read field by field: the URL, the query put onto it, the method, the headers, and
 * last the body, which may add a content type to those headers. The response table is pushed with
 * status and headers first, and its body field is set afterwards. Lua operations that can raise
 * run in protected calls, so their errors come back as Result values instead of jumping over C++
 * objects.
 */
#include "script_engine/lua_http.h"

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/data_value.h"
#include "script_engine/conversions.h"
#include "script_engine/dbg.h"
#include "script_engine/lua_state.h"
#include "support/logger.h"
#include "support/text.h"
#include "support/try.h"
#include "web/headers.h"
#include "web/http_client.h"
#include "web/media_type.h"
#include "support/secrets.h"
#include "support/utf8.h"
#include "web/text_decoding.h"
#include "web/url.h"

namespace tamso::script_engine {

namespace {

constexpr std::string_view kTarget = "script_engine";
constexpr std::string_view kDefaultUrl = "http://localhost:8080";
// The client library sets no time limit of its own; a script calling a server that accepts the
// connection and never answers would otherwise stop the whole run.
constexpr std::chrono::seconds kConnectTimeout{30};
constexpr std::chrono::seconds kReadTimeout{300};

using StringPairs = std::vector<std::pair<std::string, std::string>>;

// The value at `index` as text when it is a string or a number (in Lua's form).
std::optional<std::string> text_at(lua_State* state, int index) {
  // Numbers are formatted separately because lua_tolstring would turn the stack slot itself into a
  // string, and doing that to a key confuses a lua_next traversal in progress.
  if (lua_type(state, index) == LUA_TNUMBER) return number_text(state, index);
  if (lua_type(state, index) != LUA_TSTRING) return std::nullopt;
  std::size_t length = 0;
  const char* data = lua_tolstring(state, index, &length);
  return utf8::lossy(std::string_view(data, length));
}

// request[field] as text; none when it is absent or neither a string nor a number.
Result<std::optional<std::string>> text_field(lua_State* state, int request, const char* field) {
  // The guard drops the field on return; the text handed back is a copy and does not depend on the
  // stack.
  StackGuard guard(state);
  TRY(push_field(state, request, field));
  return text_at(state, -1);
}

// The pairs of the table on top of the stack, each key and value a string or a number, in
// traversal order. Pops the table.
Result<StringPairs> string_pairs(lua_State* state) {
  StackGuard guard(state);
  const int table = lua_gettop(state);
  if (!lua_checkstack(state, 3)) return fail("Lua stack overflow");
  StringPairs pairs;
  lua_pushnil(state);
  while (lua_next(state, table) != 0) {
    // A key or value that cannot be converted ends the walk with an error, and the guard then
    // drops the half-read pair.
    std::string key = TRY(lua_key_text(state, -2));
    std::string value = TRY(lua_key_text(state, -1));
    pairs.emplace_back(std::move(key), std::move(value));
    lua_pop(state, 1);
  }
  lua_pop(state, 1);
  return pairs;
}

// A copy of the request table for the log: sensitive header values and URL user info replaced.
Result<std::string> render_request(lua_State* state, int request) {
  StackGuard guard(state);
  const std::optional<std::string> url = TRY(text_field(state, request, "url"));
  const std::optional<std::string> redacted_url = url ? std::optional(redact_secrets(*url)) : std::nullopt;
  // Collected before the protected call, because text_at creates C++ strings and a Lua raise must
  // not jump over their destructors. The body below only reads this list.
  std::vector<std::string> sensitive;  // header keys whose values are secrets
  TRY(push_field(state, request, "headers"));
  if (lua_type(state, -1) == LUA_TTABLE && lua_checkstack(state, 2)) {
    lua_pushnil(state);
    while (lua_next(state, -2) != 0) {
      if (std::optional<std::string> key = text_at(state, -2); key && is_secret_name(*key)) {
        sensitive.push_back(*key);
      }
      lua_pop(state, 1);
    }
  }
  lua_pushvalue(state, request);
  TRY(protected_call(state, 2, 1, [&redacted_url, &sensitive](lua_State* L) {
    // 1: headers, 2: request; 3: the copy, 4: the copy of the headers
    lua_newtable(L);
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
      // The stack holds key, value. Copying the key and moving it under the value gives key, key,
      // value; lua_rawset takes the upper two and leaves the first key for the next lua_next.
      lua_pushvalue(L, -2);
      lua_insert(L, -2);
      lua_rawset(L, 3);
    }
    if (redacted_url) {
      lua_pushlstring(L, redacted_url->data(), redacted_url->size());
      lua_setfield(L, 3, "url");
    }
    // Up to here the copy shares the script's own headers table. A fresh table takes its place, so
    // that the redaction does not change the headers that are about to be sent. When headers is
    // not a table, the value copied by the loop above stays.
    if (lua_type(L, 1) == LUA_TTABLE) {
      lua_newtable(L);
      lua_pushnil(L);
      while (lua_next(L, 1) != 0) {
        const char* key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : nullptr;
        if (key != nullptr && std::find(sensitive.begin(), sensitive.end(), std::string_view(key)) != sensitive.end()) {
          lua_pop(L, 1);
          lua_pushlstring(L, kRedactedText.data(), kRedactedText.size());
        }
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, 4);
      }
      lua_setfield(L, 3, "headers");
    }
    lua_settop(L, 3);
    return 1;
  }));
  return dbg_format(state, -1, 0);
}

// A url that is absent, or neither a string nor a number, falls back to the default address; only
// a given text that does not parse is an error.
Result<web::Url> request_url(lua_State* state, int request) {
  const std::optional<std::string> text = TRY(text_field(state, request, "url"));
  Result<web::Url> url = web::Url::parse(text ? *text : std::string(kDefaultUrl));
  if (!url) return fail("Failed to parse URL: {}", url.error().full());
  return url;
}

// Accepts a table of pairs or a ready-made string or number. With any other type, or with an empty
// table, the URL keeps the query it already has.
Result<void> apply_query(lua_State* state, int request, web::Url& url) {
  StackGuard guard(state);
  TRY(push_field(state, request, "query"));
  if (lua_type(state, -1) == LUA_TTABLE) {
    Result<StringPairs> pairs = string_pairs(state);
    if (!pairs) return fail("Failed to setup query parameters - {}", pairs.error().full());
    if (pairs->empty()) return {};
    std::vector<std::string> parts;
    // Joined without any escaping at this step: page = 2 and q = "x" give "page=2&q=x", or the
    // other way round, since the traversal order of a Lua table is not fixed.
    for (const auto& [key, value] : *pairs) parts.push_back(key + "=" + value);
    url.set_query(fmt::format("{}", fmt::join(parts, "&")));
  } else if (std::optional<std::string> query = text_at(state, -1)) {
    url.set_query(*query);
  }
  return {};
}

// Compares in upper case but quotes the script's own spelling in the error: "patch" becomes
// "PATCH", while "fetch" fails as 'fetch'. Without a method the request is a GET.
Result<std::string> request_method(lua_State* state, int request) {
  const std::optional<std::string> given = TRY(text_field(state, request, "method"));
  const std::string method = given ? *given : "get";
  std::string upper = method;
  // The lambda takes unsigned char because std::toupper is undefined for negative values, which
  // bytes above 0x7f can be as plain char.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  static constexpr std::string_view kMethods[] = {"GET", "PUT", "POST", "HEAD", "PATCH", "DELETE", "OPTIONS"};
  if (std::find(std::begin(kMethods), std::end(kMethods), upper) == std::end(kMethods)) {
    return fail("'{}' is not a valid HTTP method to use", method);
  }
  return upper;
}

// Valid pairs in traversal order; a name given again (in any letter case) replaces the value.
Result<web::HeaderList> request_headers(lua_State* state, int request) {
  StackGuard guard(state);
  TRY(push_field(state, request, "headers"));
  if (lua_type(state, -1) != LUA_TTABLE) return web::HeaderList{};
  Result<StringPairs> pairs = string_pairs(state);
  if (!pairs) return fail("Failed to setup headers - {}", pairs.error().full());
  web::HeaderList headers;
  for (auto& [name, value] : *pairs) {
    // An invalid pair is left out without an error, and the request goes on with the others.
    if (!web::is_valid_header_name(name) || !web::is_valid_header_value(value)) continue;
    const auto same = std::find_if(headers.begin(), headers.end(), [&](const web::Header& header) {
      return text::to_lower_ascii(header.name) == text::to_lower_ascii(name);
    });
    if (same != headers.end()) {
      // "Accept" and "accept" are two different Lua keys, so both can turn up here. The first one
      // met keeps its place and spelling, the last one met supplies the value.
      same->value = std::move(value);
    } else {
      headers.push_back({std::move(name), std::move(value)});
    }
  }
  return headers;
}

// A string is sent as it is; any other value (nil included) as JSON, with a JSON content type
// unless the script gave one.
Result<std::optional<std::string>> request_body(lua_State* state, int request, web::HeaderList& headers) {
  // An absent field is not the same as no body: it reads as nil and takes the JSON path below. No
  // body is sent only when the lookup itself fails.
  StackGuard guard(state);
  if (!push_field(state, request, "body")) return std::optional<std::string>();
  if (lua_type(state, -1) == LUA_TSTRING) return text_at(state, -1);
  // Added to the caller's list, so the headers have to be complete before this runs; otherwise a
  // content type given by the script would not be seen.
  if (!web::find_header(headers, "content-type")) headers.push_back({"content-type", "application/json"});
  const nlohmann::json json = TRY(lua_to_json(state, -1));
  // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
  // default handler would throw.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7e.
// Tab passes, and so does an empty value.
bool is_visible_ascii(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

// Names in lower case, values that are not visible ASCII as "<bin>", the last of a repeated name.
StringPairs response_headers(const web::HeaderList& headers) {
  StringPairs out;
  for (const web::Header& header : headers) {
    std::string name = text::to_lower_ascii(header.name);
    std::string value = is_visible_ascii(header.value) ? header.value : "<bin>";
    const auto same = std::find_if(out.begin(), out.end(), [&](const auto& pair) { return pair.first == name; });
    if (same != out.end()) {
      // Two Set-Cookie headers, for example, leave the script only the second value.
      same->second = std::move(value);
    } else {
      out.emplace_back(std::move(name), std::move(value));
    }
  }
  return out;
}

Result<void> push_response_head(lua_State* state, std::uint16_t status, const StringPairs& headers) {
  return protected_call(state, 0, 1, [status, &headers](lua_State* L) {
    lua_createtable(L, 0, 3);
    lua_pushinteger(L, status);
    lua_setfield(L, -2, "status");
    // The size is just a preallocation hint. The cap keeps the cast to int in range, and the table
    // still grows when there are more headers.
    lua_createtable(L, 0, static_cast<int>(std::min<std::size_t>(headers.size(), 1 << 16)));
    for (const auto& [name, value] : headers) {
      lua_pushlstring(L, name.data(), name.size());
      lua_pushlstring(L, value.data(), value.size());
      lua_rawset(L, -3);
    }
    lua_setfield(L, -2, "headers");
    return 1;
  });
}

// Sets response.body from the value on top of the stack (popped), the response table below it.
Result<void> set_body_field(lua_State* state) {
  // Response, body becomes response, response, body. The protected call consumes the upper two, so
  // the response table is still on top of the stack afterwards.
  lua_pushvalue(state, -2);
  lua_insert(state, -2);
  return protected_call(state, 2, 0, [](lua_State* L) {
    lua_setfield(L, 1, "body");
    return 0;
  });
}

// Limits nesting while parsing. Once an event lies deeper than the limit, the flag stays set and
// every later event is refused, so those values are discarded. Parsing can still end normally or
// with a syntax error after that; the flag is checked in both cases, so the depth error is the one
// reported.
Result<nlohmann::json> parse_json_body(std::string_view body) {
  bool too_deep = false;
  const nlohmann::json::parser_callback_t guard = [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
    if (static_cast<std::size_t>(depth) > models::kMaxDataDepth) too_deep = true;
    return !too_deep;
  };
  try {
    nlohmann::json json = nlohmann::json::parse(body, guard);
    if (!too_deep) return json;
  } catch (const nlohmann::json::exception& error) {
    if (!too_deep) return fail("Failed to parse response body: {}", error.what());
  }
  return fail("Failed to parse response body: nested deeper than {} levels", models::kMaxDataDepth);
}

// Pushes the body: parsed JSON for application/json, else text decoded by the charset.
Result<void> push_body(lua_State* state, const web::Response& response) {
  // Stays empty when the header is missing, holds bytes that are not visible ASCII, or does not
  // parse; the body is then read as UTF-8 text.
  std::optional<web::MediaType> media_type;
  if (std::optional<std::string_view> header = response.header("content-type"); header && is_visible_ascii(*header)) {
    if (Result<web::MediaType> parsed = web::MediaType::parse(*header)) media_type = std::move(*parsed);
  }
  // The match is exact: a type such as application/problem+json is delivered as text. A body
  // labelled application/json has to be valid JSON, so an empty one is an error.
  if (media_type && media_type->essence() == "application/json") {
    const nlohmann::json json = TRY(parse_json_body(response.body));
    return json_to_lua(state, json);
  }
  std::string text;
  if (!media_type) {
    text = utf8::lossy(response.body);
  } else {
    // Both fallbacks end at UTF-8: a missing charset parameter and a label that names no known
    // encoding.
    const std::string_view label = media_type->parameter("charset").value_or("UTF-8");
    text = web::decode_text(response.body, web::encoding_for_label(label).value_or("UTF-8"));
  }
  if (!push_text(state, text)) {
    // The message is copied before the pop, because Lua may free the string once it is off the
    // stack.
    const std::string error = error_text(state, -1);
    lua_pop(state, 1);
    return fail("{}", error);
  }
  return {};
}

// Pushes the response table; nothing when the body cannot be converted.
Result<void> push_response(lua_State* state, const web::Response& response) {
  // The head goes on the stack first because set_body_field expects the table directly below the
  // body. Each later failure pops it again, so that an error leaves no half-built response behind.
  TRY(push_response_head(state, response.status, response_headers(response.headers)));
  if (Result<void> body = push_body(state, response); !body) {
    lua_pop(state, 1);
    return body;
  }
  if (lua_isnil(state, -1)) {
    lua_pop(state, 1);  // a JSON null: no body field
    return {};
  }
  if (Result<void> set = set_body_field(state); !set) {
    lua_pop(state, 1);
    return set;
  }
  return {};
}

// The first step that fails ends the build, before the client has sent anything.
Result<web::Request> build_request(lua_State* state, int request) {
  web::Request prepared;
  prepared.url = TRY(request_url(state, request));
  TRY(apply_query(state, request, prepared.url));
  prepared.method = TRY(request_method(state, request));
  prepared.headers = TRY(request_headers(state, request));
  prepared.body = TRY(request_body(state, request, prepared.headers));
  return prepared;
}

}  // namespace

Result<void> lua_http(lua_State* state, int request, std::string_view version,
                      std::shared_ptr<web::ConnectionCache>& connections) {
  // A relative index would point at another slot as soon as a helper pushes a field.
  request = lua_absindex(state, request);
  log::trace(kTarget, "http: HTTP function called");
  // The dump copies the whole request table, so it is made only when it will be written. If
  // rendering fails, the record is left out and the request goes on.
  if (log::enabled(log::Level::Trace, kTarget)) {
    if (Result<std::string> rendering = render_request(state, request)) log::trace(kTarget, "http: request = {}", *rendering);
  }
  web::ClientOptions options;
  options.user_agent = fmt::format("Brenk/v{}", version);
  options.connect_timeout = kConnectTimeout;
  options.read_timeout = kReadTimeout;
  // Failing to create the cache is not an error: this request runs without one and the next call
  // tries again. Assigning through the reference is what keeps the cache for later requests.
  if (!connections) {
    if (auto cache = web::ConnectionCache::create()) connections = std::move(*cache);
  }
  options.connections = connections;
  auto client = web::HttpClient::create(std::move(options));
  if (!client) return fail("Failed to build HTTP client - {}", client.error().error().full());

  const web::Request prepared = TRY(build_request(state, request));
  log::trace(kTarget, "http: HTTP request = {}", web::describe_request(prepared));
  const web::HttpResult result = client->send(prepared);
  if (log::enabled(log::Level::Trace, kTarget)) {
    log::trace(kTarget, "http: http response = {}",
               result ? "Ok(" + web::describe_response(*result) + ")" : "Err(" + result.error().error().full() + ")");
  }
  if (!result) {
    const std::string reason = result.error().error().full();
    log::error(kTarget, "HTTP request failed - {}", reason);
    log::trace(kTarget, "http: HTTP call done");
    return fail("HTTP request failed - {}", reason);
  }
  // The server has already answered at this point, so a script that catches a conversion error and
  // retries sends the request a second time.
  TRY(push_response(state, *result));
  log::trace(kTarget, "http: HTTP call done");
  return {};
}

}  // namespace tamso::script_engine
