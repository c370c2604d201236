#include "init/endpoint_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "init/openapi_document.h"
#include "support/log_capture.h"

namespace tamso::init {
namespace {

OpenApiDocument parse(std::string_view yaml) {
  auto document = parse_openapi_yaml(yaml);
  EXPECT_TRUE(document) << (document ? "" : document.error().full());
  return std::move(*document);
}

std::vector<Endpoint> endpoints_of(std::string_view yaml) { return build_endpoints(parse(yaml)); }

constexpr std::string_view kHeader = "openapi: 3.0.3\ninfo: {title: Pets, version: '1.0'}\n";

TEST(Endpoints, OperationsComeInPathByteOrderThenMethodOrder) {
  const auto endpoints = endpoints_of(std::string(kHeader) + R"(
paths:
  /a:
    post: {operationId: createA}
    get: {operationId: listA}
  /B:
    get: {operationId: listB}
)");
  std::vector<std::string> order;
  for (const auto& e : endpoints) order.push_back(e.method + " " + e.path + " " + e.operation_id);
  EXPECT_EQ(order, (std::vector<std::string>{"GET /B listB", "GET /a listA", "POST /a createA"}));
}

TEST(Endpoints, OperationIdIsDerivedWhenAbsent) {
  EXPECT_EQ(derived_operation_id("DELETE", "/users/{id}/orders"), "delete__users__id__orders");
  EXPECT_EQ(derived_operation_id("GET", "/pets/{petId}"), "get__pets__petId_");
  EXPECT_EQ(derived_operation_id("GET", "/caf\u00e9/\u0661x-y"), "get__caf\u00e9_\u0661x_y");
  const auto endpoints = endpoints_of(std::string(kHeader) + "paths:\n  /x/{y}:\n    put: {summary: S}\n");
  ASSERT_EQ(endpoints.size(), 1u);
  EXPECT_EQ(endpoints[0].operation_id, "put__x__y_");
  EXPECT_EQ(endpoints[0].summary, "S");
}

TEST(Endpoints, ParametersKeepOrderDefaultsAndExamples) {
  const auto endpoints = endpoints_of(std::string(kHeader) + R"(
paths:
  /p/{id}:
    parameters:
      - {name: shared, in: query}
    get:
      parameters:
        - {name: id, in: path, example: abc}
        - {name: limit, in: query, example: 7}
        - {name: X-Trace, in: header, required: true, description: trace id, example: [1, 2]}
        - $ref: '#/components/parameters/Skipped'
        - {name: filter, in: cookie, example: {b: 1, a: [true, null]}}
)");
  ASSERT_EQ(endpoints.size(), 1u);
  const std::vector<EndpointParameter> expected{
      {"id", "path", std::nullopt, "abc", true},
      {"limit", "query", std::nullopt, "7", false},
      {"X-Trace", "header", "trace id", "[1,2]", true},
      {"filter", "cookie", std::nullopt, R"({"a":[true,null],"b":1})", false},
  };
  EXPECT_EQ(endpoints[0].parameters, expected);
}

TEST(Endpoints, RequestBodiesAndResponses) {
  const auto endpoints = endpoints_of(std::string(kHeader) + R"(
paths:
  /only-xml-example:
    post:
      requestBody:
        content:
          application/xml: {example: "<a/>"}
          application/json: {}
      responses:
        '404': {description: Missing}
        '200': {description: OK}
        default: {$ref: '#/components/responses/Error'}
  /named-examples:
    post:
      requestBody:
        content:
          application/json:
            examples:
              b-second: {value: {n: 2}}
              a-first: {value: {n: 1, s: "x y"}}
  /first-example-is-ref:
    post:
      requestBody:
        content:
          application/json:
            examples:
              a: {$ref: '#/components/examples/A'}
              b: {value: 1}
  /ref-body:
    post:
      requestBody: {$ref: '#/components/requestBodies/Pet'}
  /string-example:
    put:
      requestBody:
        content:
          text/plain: {example: hello}
)");
  ASSERT_EQ(endpoints.size(), 5u);
  const Endpoint& first_is_ref = endpoints[0];
  EXPECT_EQ(first_is_ref.request_body_content_types, std::vector<std::string>{"application/json"});
  EXPECT_EQ(first_is_ref.request_body_example, std::nullopt);
  EXPECT_EQ(endpoints[1].request_body_example, R"({"n":1,"s":"x y"})");
  const Endpoint& xml = endpoints[2];
  EXPECT_EQ(xml.request_body_content_types, (std::vector<std::string>{"application/json", "application/xml"}));
  EXPECT_EQ(xml.request_body_example, std::nullopt);
  EXPECT_EQ(xml.responses, (std::vector<ResponseSummary>{{"200", "OK"}, {"404", "Missing"}, {"default", std::nullopt}}));
  EXPECT_TRUE(endpoints[3].request_body_content_types.empty());
  EXPECT_EQ(endpoints[3].request_body_example, std::nullopt);
  EXPECT_EQ(endpoints[4].request_body_example, "\"hello\"");
}

constexpr std::string_view kSchemes = R"(
components:
  securitySchemes:
    a: {type: http, scheme: Bearer}
    b: {type: http, scheme: basic}
    digest: {type: http, scheme: Digest}
    header: {type: apiKey, in: Header, name: X-Key}
    query: {type: apiKey, in: query, name: key}
    cookie: {type: apiKey, in: cookie, name: sid}
    body: {type: apiKey, in: Body, name: k}
    oauth: {type: oauth2, flows: {}}
    oidc: {type: openIdConnect, openIdConnectUrl: https://example.invalid}
    mtls: {type: mutualTLS}
    alias: {$ref: '#/components/securitySchemes/header'}
    loop1: {$ref: '#/components/securitySchemes/loop2'}
    loop2: {$ref: '#/components/securitySchemes/loop1'}
    dangling: {$ref: '#/components/securitySchemes/nowhere'}
)";

std::vector<EndpointSecurity> security_for(std::string_view operation_security, std::string_view top = "") {
  const auto endpoints = endpoints_of(std::string(kHeader) + std::string(top) + "paths:\n  /s:\n    get:\n" +
                                      std::string(operation_security) + std::string(kSchemes));
  EXPECT_EQ(endpoints.size(), 1u);
  return endpoints.empty() ? std::vector<EndpointSecurity>{} : endpoints[0].security;
}

TEST(Endpoints, SecuritySchemesEachOnceInRequirementOrder) {
  using K = SecurityKind;
  EXPECT_EQ(security_for("      security: [{a: []}, {b: [], a: []}, {absent: []}]\n"),
            (std::vector<EndpointSecurity>{{K::HttpBearer, std::nullopt, "a"}, {K::HttpBasic, std::nullopt, "b"}}));
  // An empty list on the operation inherits the document's.
  EXPECT_EQ(security_for("      security: []\n", "security: [{query: []}]\n"),
            (std::vector<EndpointSecurity>{{K::ApiKeyQuery, "key", "query"}}));
}

TEST(Endpoints, SecurityKindsAndTexts) {
  using K = SecurityKind;
  const auto list = security_for(
      "      security: [{digest: [], header: [], cookie: [], body: [], oauth: [], oidc: [], mtls: [], alias: []}]\n");
  std::vector<std::pair<K, std::optional<std::string>>> got;
  for (const auto& s : list) got.emplace_back(s.kind, s.text);
  EXPECT_EQ(got, (std::vector<std::pair<K, std::optional<std::string>>>{
                     {K::ApiKeyHeader, "X-Key"},
                     {K::Unsupported, "API Key (unknown location: body)"},
                     {K::ApiKeyCookie, "API key in cookie (sid) \u2014 not supported by tamso"},
                     {K::HttpOther, "digest"},
                     {K::ApiKeyHeader, "X-Key"},
                     {K::Unsupported, "Mutual TLS"},
                     {K::Unsupported, "OAuth2"},
                     {K::Unsupported, "OpenID Connect"},
                 }));
}

// Unresolvable references are skipped with a trace record, and a loop does not hang.
TEST(Endpoints, UnresolvableSchemeReferencesAreSkipped) {
  support::testing::LogCapture logs;
  EXPECT_TRUE(security_for("      security: [{loop1: [], dangling: []}]\n").empty());
  std::vector<std::string> messages;
  for (const auto& record : logs.records()) {
    if (record.target == "tamso_init::openapi::parser") messages.push_back(record.message);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "skipping unresolvable security scheme dangling: reference "
                          "'#/components/securitySchemes/nowhere' not found",
                          "skipping unresolvable security scheme loop1: reference loop through "
                          "'#/components/securitySchemes/loop2'",
                      }));
}

// A field written as null counts as absent, as in a typed model.
TEST(Endpoints, NullFieldsAreAbsent) {
  const auto endpoints = endpoints_of(std::string(kHeader) + R"(
security: ~
components: ~
paths:
  /n:
    get:
      operationId: ~
      summary: ~
      parameters:
        - {name: q, in: query, example: null, required: null, description: null}
      requestBody: ~
      responses: ~
      security: ~
    put: ~
)");
  ASSERT_EQ(endpoints.size(), 1u);
  EXPECT_EQ(endpoints[0].operation_id, "get__n");
  EXPECT_EQ(endpoints[0].summary, std::nullopt);
  EXPECT_EQ(endpoints[0].parameters, (std::vector<EndpointParameter>{{"q", "query", std::nullopt, std::nullopt, false}}));
  EXPECT_TRUE(endpoints[0].responses.empty());
}

TEST(Endpoints, NoComponentsMeansNoSecurity) {
  const auto endpoints = endpoints_of(std::string(kHeader) + "security: [{a: []}]\npaths:\n  /s:\n    get: {}\n");
  ASSERT_EQ(endpoints.size(), 1u);
  EXPECT_TRUE(endpoints[0].security.empty());
  EXPECT_TRUE(endpoints[0].responses.empty());
}

}  // namespace
}  // namespace tamso::init
