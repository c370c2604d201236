/*
 * Checks how build_endpoints flattens an OpenAPI description into a list of endpoints with their
 * parameters, bodies, responses and security. Each test writes a small YAML or JSON description,
 * parses it into an OpenApiDocument and compares the endpoints built from it. References that
 * cannot be resolved do not fail the build: the item is dropped or left without details, and some
 * tests read the captured log to see the reason. Because endpoints come out in a fixed order, the
 * tests pick them by index.
 */
#include "init/endpoint_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "init/openapi_document.h"
#include "support/log_capture.h"

namespace tamso::init {
namespace {

// The descriptions given here must parse, since the result is dereferenced right after the check.
// EXPECT is used because ASSERT can return only from a void function.
OpenApiDocument parse(std::string_view yaml) {
  auto document = parse_openapi_yaml(yaml);
  EXPECT_TRUE(document) << (document ? "" : document.error().full());
  return std::move(*document);
}

std::vector<Endpoint> endpoints_of(std::string_view yaml) { return build_endpoints(parse(yaml)); }

// Ends with a newline so that further top-level keys can be appended directly.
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
  // "/B" precedes "/a" because the byte 0x42 is lower than 0x61. Within "/a", GET comes before
  // POST although the description writes post first.
  EXPECT_EQ(order, (std::vector<std::string>{"GET /B listB", "GET /a listA", "POST /a createA"}));
}

TEST(Endpoints, OperationIdIsDerivedWhenAbsent) {
  // The id is the lowercase method, an underscore, then the path with each character that is not a
  // letter or digit turned into an underscore. So "/users/{id}/orders" becomes
  // "_users__id__orders", and the joining underscore gives the double one after "delete".
  EXPECT_EQ(derived_operation_id("DELETE", "/users/{id}/orders"), "delete__users__id__orders");
  EXPECT_EQ(derived_operation_id("GET", "/pets/{petId}"), "get__pets__petId_");
  // Letters and digits outside ASCII are kept: "é" and the Arabic digit stay, while "/" and "-"
  // are replaced.
  EXPECT_EQ(derived_operation_id("GET", "/caf\u00e9/\u0661x-y"), "get__caf\u00e9_\u0661x_y");
  // An empty operationId names nothing: it is derived like a missing one.
  const auto endpoints =
      endpoints_of(std::string(kHeader) + "paths:\n  /x/{y}:\n    put: {summary: S}\n    post: {operationId: ''}\n");
  ASSERT_EQ(endpoints.size(), 2u);
  EXPECT_EQ(endpoints[0].operation_id, "put__x__y_");
  EXPECT_EQ(endpoints[0].summary, "S");
  EXPECT_EQ(endpoints[1].operation_id, "post__x__y_");
}

// Parameters shared on the path item and given as local references are the operation's too;
// without them a generated path keeps its {placeholder} and the run can never pass.
TEST(Endpoints, SharedAndReferencedParametersJoinTheOperations) {
  // A parameter is identified by its name and location together. The operation's own query "lang"
  // therefore replaces the shared one, while the header "lang" is an additional parameter. Limit
  // is reached through two references, Limit and then PageLimit.
  const auto endpoints = endpoints_of(std::string(kHeader) + R"(
paths:
  /holidays/{holidayId}:
    parameters:
      - {name: holidayId, in: path}
      - $ref: '#/components/parameters/Owner'
      - {name: lang, in: query, description: shared}
    get:
      parameters:
        - {name: lang, in: query, description: own}
        - {name: lang, in: header}
        - $ref: '#/components/parameters/Limit'
    delete: {}
components:
  parameters:
    Owner: {name: owner, in: query, example: alice}
    Limit: {$ref: '#/components/parameters/PageLimit'}
    PageLimit: {name: limit, in: query, required: true, example: 10}
)");
  ASSERT_EQ(endpoints.size(), 2u);
  // The last member is the required flag. It is true although the description does not say so,
  // because a path parameter is always required.
  const EndpointParameter holiday{"holidayId", "path", std::nullopt, std::nullopt, true};
  const EndpointParameter owner{"owner", "query", std::nullopt, "alice", false};
  EXPECT_EQ(endpoints[0].method, "GET");
  // The overriding "lang" takes the shared one's third place instead of moving to the end;
  // parameters that only the operation has follow after the shared ones.
  EXPECT_EQ(endpoints[0].parameters, (std::vector<EndpointParameter>{
                                         holiday,
                                         owner,
                                         {"lang", "query", "own", std::nullopt, false},
                                         {"lang", "header", std::nullopt, std::nullopt, false},
                                         {"limit", "query", std::nullopt, "10", true},
                                     }));
  EXPECT_EQ(endpoints[1].method, "DELETE");
  // An empty operation object still makes an endpoint, and it gets the shared version of "lang",
  // untouched by the override under GET.
  EXPECT_EQ(endpoints[1].parameters,
            (std::vector<EndpointParameter>{holiday, owner, {"lang", "query", "shared", std::nullopt, false}}));
}

// A reference that cannot be used is left out with a trace record naming it and the reason.
TEST(Endpoints, UnusableParameterAndBodyReferencesAreSkipped) {
  // The same reference is tried both as a parameter and as a request body, and each use logs its
  // own reason. An empty body_reason means that both reasons are the same.
  struct Case {
    std::string_view ref;
    std::string_view reason;
    std::string_view body_reason = {};  // when the body's check differs
  };
  // The first four references fail while being followed, so the reason does not depend on how they
  // are used. The last two reach an object that is then checked for its role: as a parameter it
  // lacks a name or has a bad location, as a body it lacks content.
  const std::vector<Case> cases{
      {"#/components/parameters/Missing", "reference '#/components/parameters/Missing' not found"},
      {"#/components/parameters/Loop", "reference loop through '#/components/parameters/Loop'"},
      {"other.yaml#/components/parameters/Id", "external reference 'other.yaml#/components/parameters/Id' is not supported"},
      {"#/info/title", "reference '#/info/title' is not an object"},
      {"#/components/parameters/NoName", "#/components/parameters/NoName: missing field 'name'",
       "#/components/parameters/NoName: missing field 'content'"},
      {"#/components/parameters/Where", "#/components/parameters/Where.in: unknown parameter location 'body'",
       "#/components/parameters/Where: missing field 'content'"},
  };
  for (const Case& c : cases) {
    // Made before the endpoints are built, so that the records of the build are caught, and anew
    // in each round, so that messages of an earlier case do not add up.
    support::testing::LogCapture logs;
    // The reference is quoted in the YAML because an unquoted "#" after a space would start a
    // comment.
    const auto endpoints = endpoints_of(std::string(kHeader) + R"(
paths:
  /p:
    parameters: [{$ref: ')" + std::string(c.ref) + R"('}]
    post:
      parameters: [{name: kept, in: query}]
      requestBody: {$ref: ')" + std::string(c.ref) + R"('}
components:
  parameters:
    Loop: {$ref: '#/components/parameters/Loop'}
    NoName: {in: query}
    Where: {name: w, in: body}
)");
    ASSERT_EQ(endpoints.size(), 1u);
    // The bad shared parameter does not take the operation's own one with it.
    EXPECT_EQ(endpoints[0].parameters, (std::vector<EndpointParameter>{{"kept", "query", std::nullopt, std::nullopt, false}}));
    EXPECT_TRUE(endpoints[0].request_body_content_types.empty());
    std::vector<std::string> messages;
    for (const auto& record : logs.records()) {
      // Records of other targets are passed over, as the comparison below requires exactly two
      // messages, the parameter's before the body's.
      if (record.target == "tamso_init::openapi::parser") messages.push_back(record.message);
    }
    const std::string parameter = "skipping unresolvable parameter " + std::string(c.ref) + ": " + std::string(c.reason);
    const std::string body = "skipping unresolvable request body " + std::string(c.ref) + ": " +
                             std::string(c.body_reason.empty() ? c.reason : c.body_reason);
    EXPECT_EQ(messages, (std::vector<std::string>{parameter, body})) << c.ref;
  }
}

// A referenced request body shows its content types and example like an inline one; members of an
// example keep the order the description writes them in, in YAML and in JSON.
TEST(Endpoints, ReferencedBodiesAndExampleMemberOrder) {
  const auto from_yaml = endpoints_of(std::string(kHeader) + R"(
paths:
  /pets:
    post:
      requestBody: {$ref: '#/components/requestBodies/Pet'}
components:
  requestBodies:
    Pet: {$ref: '#/components/requestBodies/NewPet'}
    NewPet:
      content:
        text/plain: {}
        application/json: {example: {zeta: 1, alpha: {y: [2, {b: 1, a: 0}], x: 1}, mid: null}}
)");
  ASSERT_EQ(from_yaml.size(), 1u);
  // Content types are sorted by name, so application/json comes first although text/plain is
  // written first.
  EXPECT_EQ(from_yaml[0].request_body_content_types, (std::vector<std::string>{"application/json", "text/plain"}));
  const std::string ordered = R"({"zeta":1,"alpha":{"y":[2,{"b":1,"a":0}],"x":1},"mid":null})";
  EXPECT_EQ(from_yaml[0].request_body_example, ordered);

  // Among named examples the lowest name wins, not the first written: "a" is used although "z"
  // stands before it. Inside the chosen value the written member order is kept.
  auto json = parse_openapi_json(R"({"openapi": "3.0.0", "info": {"title": "T", "version": "1"}, "paths": {"/pets": {
      "post": {"requestBody": {"content": {"application/json": {"examples": {"z": {"value": 1},
        "a": {"value": {"zeta": 1, "alpha": {"y": [2, {"b": 1, "a": 0}], "x": 1}, "mid": null}}}}}}}}}})");
  ASSERT_TRUE(json) << json.error().full();
  EXPECT_EQ(build_endpoints(*json)[0].request_body_example, ordered);
}

TEST(Endpoints, ParametersKeepOrderDefaultsAndExamples) {
  // The Skipped reference has no target, as this description has no components; it drops out and
  // the parameter after it is still read.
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
  // The path item's parameter comes first; members of an example keep the description's order.
  const std::vector<EndpointParameter> expected{
      {"shared", "query", std::nullopt, std::nullopt, false},
      {"id", "path", std::nullopt, "abc", true},
      {"limit", "query", std::nullopt, "7", false},
      {"X-Trace", "header", "trace id", "[1,2]", true},
      {"filter", "cookie", std::nullopt, R"({"b":1,"a":[true,null]})", false},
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
  // The indexes below follow the path order, not the written order: first-example-is-ref,
  // named-examples, only-xml-example, ref-body, string-example.
  ASSERT_EQ(endpoints.size(), 5u);
  const Endpoint& first_is_ref = endpoints[0];
  EXPECT_EQ(first_is_ref.request_body_content_types, std::vector<std::string>{"application/json"});
  // The first named example is a reference and gives no example text; the search does not move on
  // to "b", whose value is usable.
  EXPECT_EQ(first_is_ref.request_body_example, std::nullopt);
  EXPECT_EQ(endpoints[1].request_body_example, R"({"n":1,"s":"x y"})");
  const Endpoint& xml = endpoints[2];
  EXPECT_EQ(xml.request_body_content_types, (std::vector<std::string>{"application/json", "application/xml"}));
  // With application/json listed but lacking an example, the XML example is not taken in its
  // place. A lone text/plain body, as in the last path, does supply its example.
  EXPECT_EQ(xml.request_body_example, std::nullopt);
  // Responses are sorted by their code as text, which puts "default" last. Its reference has no
  // target here, yet the response is still listed, just without a description.
  EXPECT_EQ(xml.responses, (std::vector<ResponseSummary>{{"200", "OK"}, {"404", "Missing"}, {"default", std::nullopt}}));
  EXPECT_TRUE(endpoints[3].request_body_content_types.empty());
  EXPECT_EQ(endpoints[3].request_body_example, std::nullopt);
  // A string example of a body is written as JSON, quotes included, unlike the string example of a
  // parameter.
  EXPECT_EQ(endpoints[4].request_body_example, "\"hello\"");
}

// Appended after the paths, so it opens with a newline and a top-level key. Besides one scheme for
// each kind it holds a working alias, two references that point at each other and one that points
// nowhere.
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

// The operation's text lands under "get:", so it must be indented by six spaces, and both texts
// must end with a newline. If the endpoint is missing, an empty list is returned instead of
// indexing into nothing.
std::vector<EndpointSecurity> security_for(std::string_view operation_security, std::string_view top = "") {
  const auto endpoints = endpoints_of(std::string(kHeader) + std::string(top) + "paths:\n  /s:\n    get:\n" +
                                      std::string(operation_security) + std::string(kSchemes));
  EXPECT_EQ(endpoints.size(), 1u);
  return endpoints.empty() ? std::vector<EndpointSecurity>{} : endpoints[0].security;
}

TEST(Endpoints, SecuritySchemesEachOnceInRequirementOrder) {
  using K = SecurityKind;
  // "a" appears in two requirements but is listed once, at its first place. "absent" is not
  // defined among the schemes and adds nothing.
  EXPECT_EQ(security_for("      security: [{a: []}, {b: [], a: []}, {absent: []}]\n"),
            (std::vector<EndpointSecurity>{{K::HttpBearer, std::nullopt, "a"}, {K::HttpBasic, std::nullopt, "b"}}));
  // An empty list on the operation inherits the document's.
  EXPECT_EQ(security_for("      security: []\n", "security: [{query: []}]\n"),
            (std::vector<EndpointSecurity>{{K::ApiKeyQuery, "key", "query"}}));
}

TEST(Endpoints, SecurityKindsAndTexts) {
  using K = SecurityKind;
  // Within a single requirement the schemes come in name order, from alias to oidc, whatever order
  // they are written in. Locations and HTTP schemes are matched without regard to case, so
  // "Header" works and "Body" is reported as "body".
  const auto list = security_for(
      "      security: [{digest: [], header: [], cookie: [], body: [], oauth: [], oidc: [], mtls: [], alias: []}]\n");
  std::vector<std::pair<K, std::optional<std::string>>> got;
  for (const auto& s : list) got.emplace_back(s.kind, s.text);
  // The alias yields its own X-Key entry next to the one of "header": duplicates are judged by the
  // scheme's name, not by what it resolves to.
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
  // The dangling scheme is reported first because of name order. The chain from loop1 goes to
  // loop2, back to loop1 and again to loop2, which is the reference named in the message.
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
  // Only GET remains: a null operation makes no endpoint, whereas an empty object does.
  ASSERT_EQ(endpoints.size(), 1u);
  EXPECT_EQ(endpoints[0].operation_id, "get__n");
  EXPECT_EQ(endpoints[0].summary, std::nullopt);
  // The null required flag reads as false and the null example as no example at all, not as the
  // text "null".
  EXPECT_EQ(endpoints[0].parameters, (std::vector<EndpointParameter>{{"q", "query", std::nullopt, std::nullopt, false}}));
  EXPECT_TRUE(endpoints[0].responses.empty());
}

TEST(Endpoints, NoComponentsMeansNoSecurity) {
  const auto endpoints = endpoints_of(std::string(kHeader) + "security: [{a: []}]\npaths:\n  /s:\n    get: {}\n");
  ASSERT_EQ(endpoints.size(), 1u);
  // The document asks for scheme "a", but without components there is nothing to look it up in, so
  // the endpoint is kept with an empty list.
  EXPECT_TRUE(endpoints[0].security.empty());
  EXPECT_TRUE(endpoints[0].responses.empty());
}

}  // namespace
}  // namespace tamso::init
