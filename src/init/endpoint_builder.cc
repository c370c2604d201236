/*
 * Turns the operations of an OpenAPI document into flat `Endpoint` records, and its info section
 * into a preview. `build_endpoints` walks the operations and has `build_endpoint` fill one record
 * each, drawing parameters, body, responses and security from separate helpers. Entries given as
 * references are followed and their targets checked before they are read; one that fails is traced
 * and left out, while the rest of the endpoint is still built. The readers use throwing lookups
 * for mandatory members, so they depend on those checks having run first.
 */
#include "init/endpoint_builder.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>

#include "support/log.h"
#include "support/logger.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::init {

namespace {

using json = Json;

constexpr std::string_view kLogTarget = "tamso_init::openapi::parser";

// A member that is there and not null (the document's check has made sure of its kind).
const json* present(const json& object, std::string_view key) {
  // A missing member and an explicit null look the same to callers. The pointer refers into
  // `object`, so it must not outlive the document.
  const auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::string> optional_text(const json& object, std::string_view key) {
  const auto found = object.find(key);
  // A value of another kind counts as absent instead of raising an exception.
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Compact JSON; nothing for a value that cannot be written.
std::optional<std::string> compact_json(const json& value) {
  try {
    // `dump` throws on strings that are not valid UTF-8, which is why an example can end up empty.
    return value.dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  // Besides decimal digits this takes letter-like and other numbers, so a superscript two or a
  // Roman numeral sign is kept as well.
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

EndpointParameter parameter_of(const json& parameter) {
  EndpointParameter result;
  // `at` throws when the member is missing; "name" and "in" have to be ensured before this is
  // called.
  result.name = parameter.at("name").get<std::string>();
  result.location = parameter.at("in").get<std::string>();
  result.description = optional_text(parameter, "description");
  if (const json* example = present(parameter, "example")) {
    // A string goes in without its quotes, anything else as JSON: "abc" becomes abc, while [1, 2]
    // becomes [1,2].
    result.example = example->is_string() ? std::optional(example->get<std::string>()) : compact_json(*example);
  }
  const json* required = present(parameter, "required");
  result.required = required != nullptr ? required->get<bool>() : result.location == "path";
  return result;
}

// The example of the first media type (lowest key): its "example", else the first inline "examples"
// entry by name with a value. Members of the value stay in the description's order.
std::optional<std::string> body_example(const std::vector<const json::object_t::value_type*>& content) {
  if (content.empty()) return std::nullopt;
  const json& media = content.front()->second;
  // Unlike a parameter's example, a string here keeps its JSON quotes, because the result stands
  // for a whole body.
  if (const json* example = present(media, "example")) return compact_json(*example);
  const json* examples = present(media, "examples");
  if (examples == nullptr || examples->empty()) return std::nullopt;
  const json& first = sorted_members(*examples).front()->second;
  if (first.contains("$ref")) return std::nullopt;
  const json* value = present(first, "value");
  if (value == nullptr) return std::nullopt;
  return compact_json(*value);
}

EndpointSecurity security_of(const json& scheme, std::string name) {
  // Starts out as unsupported, so the branches below that set only a text keep that kind.
  EndpointSecurity security{SecurityKind::Unsupported, std::nullopt, std::move(name)};
  const std::string& type = scheme.at("type").get_ref<const std::string&>();
  if (type == "http") {
    // Lower-casing makes "Bearer" and "bearer" the same scheme, and the text kept for other
    // schemes is lower-cased too.
    const std::string kind = text::to_lower_ascii(scheme.at("scheme").get_ref<const std::string&>());
    if (kind == "bearer") {
      security.kind = SecurityKind::HttpBearer;
    } else if (kind == "basic") {
      security.kind = SecurityKind::HttpBasic;
    } else {
      security.kind = SecurityKind::HttpOther;
      security.text = kind;
    }
  } else if (type == "apiKey") {
    const std::string location = text::to_lower_ascii(scheme.at("in").get_ref<const std::string&>());
    const std::string& key = scheme.at("name").get_ref<const std::string&>();
    if (location == "header") {
      // The new value is built in full, taking over the scheme name, before it is assigned to
      // `security`; moving out of the object being replaced is therefore fine.
      security = {SecurityKind::ApiKeyHeader, key, std::move(security.scheme_name)};
    } else if (location == "query") {
      security = {SecurityKind::ApiKeyQuery, key, std::move(security.scheme_name)};
    } else if (location == "cookie") {
      security = {SecurityKind::ApiKeyCookie, fmt::format("API key in cookie ({}) \u2014 not supported by tamso", key),
                  std::move(security.scheme_name)};
    } else {
      security.text = fmt::format("API Key (unknown location: {})", location);
    }
  } else if (type == "oauth2") {
    security.text = "OAuth2";
  } else if (type == "openIdConnect") {
    security.text = "OpenID Connect";
  } else {
    security.text = "Mutual TLS";
  }
  return security;
}

std::vector<EndpointSecurity> security_list(const OpenApiDocument& document, const json& operation) {
  const json& root = document.root();
  std::vector<EndpointSecurity> list;
  const json* own = present(operation, "security");
  const json* requirements = own != nullptr && !own->empty() ? own : present(root, "security");
  if (requirements == nullptr) return list;
  const json* components = present(root, "components");
  const json* schemes = components != nullptr ? present(*components, "securitySchemes") : nullptr;
  std::set<std::string> visited;
  for (const json& requirement : *requirements) {
    for (const auto* member : sorted_members(requirement)) {
      const std::string& name = member->first;
      // Names are recorded before the lookup, so a scheme used by several requirements is listed
      // once, at its first use, and a broken one is traced once. Requirements {a, b} and {b, c}
      // give a, b, c; which of them belonged together is not kept.
      if (!visited.insert(name).second || schemes == nullptr) continue;
      const auto entry = schemes->find(name);
      if (entry == schemes->end()) continue;
      auto scheme = document.follow_references(*entry);
      // Getting the entry's own address back means that no reference was followed, and the extra
      // check is skipped.
      if (scheme && *scheme != &*entry) {
        // A referenced target was not checked with the document's schemes unless it is one of them.
        if (auto checked = OpenApiDocument::check_security_scheme(**scheme, name); !checked) {
          scheme = std::unexpected(std::move(checked).error());
        }
      }
      if (!scheme) {
        log::trace(kLogTarget, "skipping unresolvable security scheme {}: {:#}", name, scheme.error());
        continue;
      }
      list.push_back(security_of(**scheme, name));
    }
  }
  return list;
}

using TargetCheck = Result<void> (*)(const json&, const std::string&);

// `entry`, its local reference followed and the target checked; nothing (and a trace record naming
// `what`) for a reference that cannot be used.
const json* followed(const OpenApiDocument& document, const json& entry, TargetCheck check, std::string_view what) {
  const auto ref = entry.find("$ref");
  // An inline entry is returned as it stands; `check` runs only on the target of a reference.
  if (ref == entry.end()) return &entry;
  const std::string& target = ref->get_ref<const std::string&>();
  auto resolved = document.follow_references(entry);
  if (resolved) {
    // A failed check is turned into the same error state as a failed lookup, so both end in the
    // one trace record below.
    if (auto checked = check(**resolved, target); !checked) resolved = std::unexpected(std::move(checked).error());
  }
  if (!resolved) {
    log::trace(kLogTarget, "skipping unresolvable {} {}: {:#}", what, target, resolved.error());
    return nullptr;
  }
  // Points into the document rather than to a copy, so the document must outlive its use.
  return *resolved;
}

// The path item's parameters, then the operation's own; an own parameter replaces a shared one with
// the same name and location.
std::vector<EndpointParameter> parameter_list(const OpenApiDocument& document, const json* path_item,
                                              const json& operation) {
  // The two lists are gathered apart so that an operation's own entries can be compared with the
  // shared ones before merging.
  std::vector<EndpointParameter> shared, own;
  auto collect = [&](const json* holder, std::vector<EndpointParameter>& into) {
    const json* list = holder != nullptr ? present(*holder, "parameters") : nullptr;
    if (list == nullptr) return;
    for (const json& entry : *list) {
      if (const json* parameter = followed(document, entry, OpenApiDocument::check_parameter, "parameter")) {
        into.push_back(parameter_of(*parameter));
      }
    }
  };
  collect(path_item, shared);
  collect(&operation, own);
  // Name and location must both match: a shared "id" in the path survives an own "id" in the
  // query. A replacement does not take the shared entry's place in the order; with shared id, lang
  // and own id, the result is lang, id.
  std::erase_if(shared, [&](const EndpointParameter& p) {
    return std::any_of(own.begin(), own.end(),
                       [&](const EndpointParameter& o) { return o.name == p.name && o.location == p.location; });
  });
  shared.insert(shared.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  return shared;
}

}  // namespace

std::string derived_operation_id(std::string_view method, std::string_view path) {
  std::string id = text::to_lower_ascii(method);
  id += '_';
  // For "GET" and "/pets/{id}" the result is "get__pets__id_": the joining underscore is followed
  // by one for the leading slash. A multi-byte character that is not kept yields one underscore,
  // not one per byte.
  for (std::size_t offset = 0; offset < path.size();) {
    const utf8::Decoded decoded = utf8::decode_at(path, offset);
    if (decoded.valid && is_alphanumeric(static_cast<UChar32>(decoded.code))) {
      id.append(path.substr(offset, decoded.length));
    } else {
      id += '_';
    }
    // The loop depends on the decoded length being at least 1, for invalid input too; a zero would
    // keep it from ending.
    offset += decoded.length;
  }
  return id;
}

Endpoint build_endpoint(const OpenApiDocument& document, std::string_view path, std::string_view method,
                        const json& operation, const json* path_item) {
  Endpoint endpoint;
  endpoint.method = std::string(method);
  endpoint.path = std::string(path);
  auto operation_id = optional_text(operation, "operationId");
  // An empty id would name no operation and give a hidden file.
  endpoint.operation_id =
      operation_id && !operation_id->empty() ? std::move(*operation_id) : derived_operation_id(method, path);
  endpoint.summary = optional_text(operation, "summary");
  endpoint.description = optional_text(operation, "description");
  endpoint.parameters = parameter_list(document, path_item, operation);
  const json* body = present(operation, "requestBody");
  // An unusable reference makes `body` null, which leaves the content types and the example empty.
  if (body != nullptr) body = followed(document, *body, OpenApiDocument::check_request_body, "request body");
  if (body != nullptr) {
    // The same sorted list serves both uses, so the example is taken from the content type listed
    // first.
    const auto content = sorted_members(body->at("content"));
    for (const auto* media : content) endpoint.request_body_content_types.push_back(media->first);
    endpoint.request_body_example = body_example(content);
  }
  if (const json* responses = present(operation, "responses")) {
    for (const auto* member : sorted_members(*responses)) {
      const auto& [status, response] = *member;
      // Extension members sit among the status keys but describe no response.
      if (is_extension(status)) continue;
      // A response given as a reference is not followed: its status is still listed, without a
      // description.
      endpoint.responses.push_back({status, response.contains("$ref") ? std::nullopt : optional_text(response, "description")});
    }
  }
  endpoint.security = security_list(document, operation);
  return endpoint;
}

std::vector<Endpoint> build_endpoints(const OpenApiDocument& document) {
  std::vector<Endpoint> endpoints;
  for (const OperationRef& operation : document.operations()) {
    endpoints.push_back(
        build_endpoint(document, operation.path, operation.method, *operation.operation, operation.path_item));
  }
  return finish_endpoints(std::move(endpoints));
}

std::vector<Endpoint> finish_endpoints(std::vector<Endpoint> endpoints) { return endpoints; }

FilePreview preview_of(const LoadedOpenApi& loaded, std::string listed_path) {
  // "info", "title" and "version" are read with throwing lookups, so the document must already
  // have been checked for them; only the description may be missing.
  const json& info = loaded.document.root().at("info");
  return FilePreview{std::move(listed_path),
                     info.at("title").get<std::string>(),
                     info.at("version").get<std::string>(),
                     optional_text(info, "description"),
                     loaded.document.path_keys(),
                     loaded.operation_count};
}

}  // namespace tamso::init
