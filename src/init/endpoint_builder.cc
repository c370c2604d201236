#include "init/endpoint_builder.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <optional>
#include <set>

#include "support/log.h"
#include "support/logger.h"
#include "support/text.h"

namespace tamso::init {

namespace {

using nlohmann::json;

constexpr std::string_view kLogTarget = "tamso_init::openapi::parser";

// A member that is there and not null (the document's check has made sure of its kind).
const json* present(const json& object, std::string_view key) {
  const auto found = object.find(key);
  return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::string> optional_text(const json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Compact JSON; nothing for a value that cannot be written.
std::optional<std::string> compact_json(const json& value) {
  try {
    return value.dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

EndpointParameter parameter_of(const json& parameter) {
  EndpointParameter result;
  result.name = parameter.at("name").get<std::string>();
  result.location = parameter.at("in").get<std::string>();
  result.description = optional_text(parameter, "description");
  if (const json* example = present(parameter, "example")) {
    result.example = example->is_string() ? std::optional(example->get<std::string>()) : compact_json(*example);
  }
  const json* required = present(parameter, "required");
  result.required = required != nullptr ? required->get<bool>() : result.location == "path";
  return result;
}

// The example of the first media type: its "example", else the first inline "examples" entry with a value.
std::optional<std::string> body_example(const json& content) {
  if (content.empty()) return std::nullopt;
  const json& media = content.begin().value();
  if (const json* example = present(media, "example")) return compact_json(*example);
  const json* examples = present(media, "examples");
  if (examples == nullptr || examples->empty()) return std::nullopt;
  const json& first = examples->begin().value();
  if (first.contains("$ref")) return std::nullopt;
  const json* value = present(first, "value");
  if (value == nullptr) return std::nullopt;
  return compact_json(*value);
}

// Follows "#/..." references from `entry` until an inline scheme; each step checked, so that a
// loop ends as an error instead of hanging.
Result<const json*> resolve_scheme(const json& root, const json& entry) {
  const json* current = &entry;
  std::set<std::string> seen;
  for (auto ref = current->find("$ref"); ref != current->end(); ref = current->find("$ref")) {
    if (!ref->is_string()) return fail("the reference is not a string");
    const auto& target = ref->get_ref<const std::string&>();
    if (!target.starts_with('#')) return fail("external reference '{}' is not supported", target);
    if (!seen.insert(target).second) return fail("reference loop through '{}'", target);
    try {
      current = &root.at(json::json_pointer(target.substr(1)));
    } catch (const json::exception&) {
      return fail("reference '{}' not found", target);
    }
    if (!current->is_object()) return fail("reference '{}' is not an object", target);
  }
  return current;
}

EndpointSecurity security_of(const json& scheme, std::string name) {
  EndpointSecurity security{SecurityKind::Unsupported, std::nullopt, std::move(name)};
  const std::string& type = scheme.at("type").get_ref<const std::string&>();
  if (type == "http") {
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

std::vector<EndpointSecurity> security_list(const json& root, const json& operation) {
  std::vector<EndpointSecurity> list;
  const json* own = present(operation, "security");
  const json* requirements = own != nullptr && !own->empty() ? own : present(root, "security");
  if (requirements == nullptr) return list;
  const json* components = present(root, "components");
  const json* schemes = components != nullptr ? present(*components, "securitySchemes") : nullptr;
  std::set<std::string> visited;
  for (const json& requirement : *requirements) {
    for (const auto& [name, scopes] : requirement.items()) {  // object keys come in byte order
      if (!visited.insert(name).second || schemes == nullptr) continue;
      const auto entry = schemes->find(name);
      if (entry == schemes->end()) continue;
      auto scheme = resolve_scheme(root, *entry);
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

}  // namespace

std::string derived_operation_id(std::string_view method, std::string_view path) {
  std::string id = text::to_lower_ascii(method);
  id += '_';
  std::int32_t offset = 0;
  const auto length = static_cast<std::int32_t>(path.size());
  while (offset < length) {
    const std::int32_t start = offset;
    UChar32 c = 0;
    U8_NEXT(path.data(), offset, length, c);
    if (c >= 0 && is_alphanumeric(c)) {
      id.append(path.substr(start, offset - start));
    } else {
      id += '_';
    }
  }
  return id;
}

Endpoint build_endpoint(const OpenApiDocument& document, std::string_view path, std::string_view method,
                        const json& operation) {
  Endpoint endpoint;
  endpoint.method = std::string(method);
  endpoint.path = std::string(path);
  auto operation_id = optional_text(operation, "operationId");
  endpoint.operation_id = operation_id ? std::move(*operation_id) : derived_operation_id(method, path);
  endpoint.summary = optional_text(operation, "summary");
  endpoint.description = optional_text(operation, "description");
  if (const json* parameters = present(operation, "parameters")) {
    for (const json& parameter : *parameters) {
      if (!parameter.contains("$ref")) endpoint.parameters.push_back(parameter_of(parameter));
    }
  }
  if (const json* body = present(operation, "requestBody"); body != nullptr && !body->contains("$ref")) {
    const json& content = body->at("content");
    for (const auto& [type, media] : content.items()) endpoint.request_body_content_types.push_back(type);
    endpoint.request_body_example = body_example(content);
  }
  if (const json* responses = present(operation, "responses")) {
    for (const auto& [status, response] : responses->items()) {
      endpoint.responses.push_back({status, response.contains("$ref") ? std::nullopt : optional_text(response, "description")});
    }
  }
  endpoint.security = security_list(document.root(), operation);
  return endpoint;
}

std::vector<Endpoint> build_endpoints(const OpenApiDocument& document) {
  std::vector<Endpoint> endpoints;
  for (const OperationRef& operation : document.operations()) {
    endpoints.push_back(build_endpoint(document, operation.path, operation.method, *operation.operation));
  }
  return finish_endpoints(std::move(endpoints));
}

std::vector<Endpoint> finish_endpoints(std::vector<Endpoint> endpoints) { return endpoints; }

FilePreview preview_of(const LoadedOpenApi& loaded, std::string listed_path) {
  const json& info = loaded.document.root().at("info");
  return FilePreview{std::move(listed_path),
                     info.at("title").get<std::string>(),
                     info.at("version").get<std::string>(),
                     optional_text(info, "description"),
                     loaded.document.path_keys(),
                     loaded.operation_count};
}

}  // namespace tamso::init
