#pragma once
// One operation of an OpenAPI description, reduced to the plain texts the wizard lists and asks for.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tamso::init {

/// A parameter of the operation's own list (path-item parameters are not included).
struct EndpointParameter {
  std::string name;
  std::string location;                    ///< "path", "query", "header" or "cookie"
  std::optional<std::string> description;
  std::optional<std::string> example;      ///< a string as itself; other values as compact JSON
  bool required = false;                   ///< when the document omits it: true for path parameters only
  bool operator==(const EndpointParameter&) const = default;
};

/// One entry of the operation's responses map.
struct ResponseSummary {
  std::string status;                      ///< the key as written: "200", "4XX", "default"
  std::optional<std::string> description;  ///< none for a response given as a $ref
  bool operator==(const ResponseSummary&) const = default;
};

/// How a security scheme is used; the wizard keys its labels and credential prompts on the codes.
enum class SecurityKind : std::uint8_t {
  HttpBearer = 0,
  HttpBasic = 1,
  HttpOther = 2,
  ApiKeyHeader = 3,
  ApiKeyQuery = 4,
  Unsupported = 5,
  ApiKeyCookie = 6,
};

/// One security scheme an operation requires.
struct EndpointSecurity {
  SecurityKind kind = SecurityKind::Unsupported;
  /// None for bearer and basic; the lower-cased scheme for other http schemes; the parameter name
  /// for header and query API keys; a label for the unsupported kinds.
  std::optional<std::string> text;
  std::string scheme_name;                 ///< the name the requirement gives the scheme
  bool operator==(const EndpointSecurity&) const = default;
};

/// One (path, method) operation.
struct Endpoint {
  std::string method;                      ///< upper case: "GET", "PUT", ...
  std::string path;                        ///< the path key as written
  std::string operation_id;                ///< operationId, or derived from method and path
  std::optional<std::string> summary;
  std::optional<std::string> description;
  std::vector<EndpointParameter> parameters;
  std::vector<std::string> request_body_content_types;  ///< ascending byte order
  std::optional<std::string> request_body_example;      ///< compact JSON text
  std::vector<ResponseSummary> responses;                ///< ascending byte order of the keys
  std::vector<EndpointSecurity> security;
  bool operator==(const Endpoint&) const = default;
};

}  // namespace tamso::init
