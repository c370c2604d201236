// The fixed text of the test generation prompt. "@DOCS@" and "@DOWNLOADS@" stand for the
// documentation site and the release download host of the build.

#include <string>

#include "support/text.h"
#include "wizard/prompts.h"

// TAMSO_DOCS_URL and TAMSO_RELEASE_DOWNLOAD_HOST come from the build settings.

namespace tamso::wizard {

namespace {

// A raw string, so quotes, backslashes, backticks and `${...}` reach the reader exactly as typed,
// and it ends only at the closing parenthesis followed by the PROMPT delimiter. Anything written
// inside becomes part of the prompt, so notes for maintainers belong out here. The text starts
// right after the opening parenthesis, which avoids a blank first line, and it ends with one line
// break. The examples lean on each other: the patterns use the source names `petstore`, `dataset`
// and `hooks` from the first YAML block, and `existingPet`, `newPet` and `knownIds` from the data
// set example, so rename them everywhere at once.
constexpr std::string_view kGenerateTemplate = R"PROMPT(I'm setting up Tamso, a contract testing tool that verifies API behavior against OpenAPI specifications.

**My Configuration:**

- OpenAPI Spec: <path-to-openapi.yaml>
- Test Case File: <path-to-testcase.yaml>
- Server URL: <server-url>

---

# Tamso Test Generation Guide

Full docs: @DOCS@/

For anything not covered here, fetch: `@DOCS@/docs/<section>/<page>.md`

To discover all available pages, fetch the sitemap: `@DOCS@/sitemap.xml`

For an LLM-optimised index of all docs, fetch: `@DOCS@/llms.txt`

---

## How Tamso Works

Tamso reads an OpenAPI description and checks a live server against it. For every operation of a test case it:

1. Resolves the parameters and the request body, from the examples of the OpenAPI description or from a data set.
2. Sends the HTTP request to the live server.
3. Validates the status code, the response body against the JSON schema of the description and the content type.

There is no mocking: every test talks to the real server, so the server must be running and reachable at the server URL.

---

## Test File Structure

A test case file is a YAML document. Its first key is the header `tamso-testcase-file: v1`.

```yaml
# yaml-language-server: $schema=https://@DOWNLOADS@/tamso/schemas/testcase.schema.json
tamso-testcase-file: v1
title: Pet Store API contract tests

sources:
  - name: petstore            # the OpenAPI description; operations are targeted through this name
    path: ./openapi.yaml
  - name: dataset             # data sets for parameters and bodies
    path: ./petstore.dataset.yaml
  - name: hooks               # Lua script: lifecycle hooks and exported functions
    path: ./hooks.lua

plugins:
  - name: oas                 # reads OpenAPI descriptions and runs their operations
  - name: json                # JSON bodies and schema validation
  - name: data                # data set files
  # - name: http-dump         # prints every request and response
  # - name: junit-output      # writes a JUnit XML report

global:
  auth:
    apply: true               # applied to every operation unless it excludes "auth"
    parameters:
      request:
        headers:
          Authorization: "Bearer ${env:API_TOKEN}"

operations:
  listPets:
    target: petstore:listPets
    tags: [smoke, pets]
    expected:
      response:
        statusCode: 200
```

---

## Targeting Operations

An operation's `target` names the source and the operation, in one of two forms:

- by operation id: `target: petstore:listPets`
- by method and path, when the description has no operation ids: `target: petstore:GET:/pets/{id}`

The key under `operations` (here `listPets`) is the test's own name; it must be unique in the file and is what `--operation` selects on the command line.

---

## Expression Syntax

Values may contain binding expressions written `${...}`:

| Expression | Meaning |
|---|---|
| `${env:API_TOKEN}` | the environment variable API_TOKEN |
| `${dataset:pets.0.id}` | a value of the data set, by path (map keys and list indexes) |
| `${hooks:token}` | the result of the exported Lua function `token` of the source `hooks` |
| `${petstore:components.examples.Pet.value.name}` | a value of the OpenAPI description itself |
| `${notIn(dataset:ids)}` | any value that is not in the list (for "not found" tests) |

Resolution order for a parameter: the value written in the test case, then the data set of the operation, then the examples of the OpenAPI description. A parameter without any of them is left out of the request.

---

## Complete Operation Schema

```yaml
operations:
  getPet:                              # the test's name
    target: petstore:getPet            # source:operationId, or source:METHOD:/path
    title: Get one pet                 # optional, shown in reports
    description: Reads the pet with a known id
    sequence: 2                        # optional; lower numbers run first (negative before unnumbered)
    tags: [pets, read]                 # for --tags filters
    dataset: dataset                   # data set used by ${dataset:...} expressions
    exclude:
      - auth                           # leave out the global "auth" block
    options:
      followRedirects: false
    parameters:
      request:
        path:
          id: "${dataset:pet.id}"
        query:
          verbose: true
        headers:
          X-Request-Id: test-123
        body: "${dataset:pet}"         # only for operations with a request body
    ignore:
      - schemaValidation               # error keys dropped from the validation
    expected:
      response:
        statusCode: 200
        headers:
          Content-Type: application/json
        body:
          name: "${dataset:pet.name}"
```

---

## Common Test Patterns

### Happy path — minimal (stateless GET)

```yaml
listPets:
  target: petstore:listPets
  tags: [smoke]
  expected:
    response:
      statusCode: 200
```

### Happy path — with dataset request body

```yaml
createPet:
  target: petstore:createPet
  dataset: dataset
  parameters:
    request:
      body: "${dataset:newPet}"
  expected:
    response:
      statusCode: 201
```

### Path parameter from dataset

```yaml
getPet:
  target: petstore:getPet
  dataset: dataset
  parameters:
    request:
      path:
        id: "${dataset:existingPet.id}"
  expected:
    response:
      statusCode: 200
```

### 404 — guaranteed non-existent ID (notIn expression)

```yaml
getPetNotFound:
  target: petstore:getPet
  dataset: dataset
  parameters:
    request:
      path:
        id: "${notIn(dataset:knownIds)}"
  expected:
    response:
      statusCode: 404
```

### 401 — exclude global auth, send invalid token

```yaml
getPetUnauthorized:
  target: petstore:getPet
  exclude:
    - auth
  parameters:
    request:
      headers:
        Authorization: "Bearer invalid"
  expected:
    response:
      statusCode: 401
```

### 403 — authenticated but insufficient permissions

```yaml
deletePetForbidden:
  target: petstore:deletePet
  exclude:
    - auth
  parameters:
    request:
      headers:
        Authorization: "Bearer ${env:READ_ONLY_TOKEN}"
      path:
        id: "${dataset:existingPet.id}"
  expected:
    response:
      statusCode: 403
```

### 400 — missing required field (suppress schema validation on bad input)

```yaml
createPetMissingName:
  target: petstore:createPet
  parameters:
    request:
      body: { tag: "no-name" }
  ignore:
    - schemaValidation
  expected:
    response:
      statusCode: 400
```

### 400 — invalid path parameter type

```yaml
getPetBadId:
  target: petstore:getPet
  parameters:
    request:
      path:
        id: "not-a-number"
  ignore:
    - schemaValidation
  expected:
    response:
      statusCode: 400
```

### Using spec metadata as parameter values

```yaml
getPetFromExample:
  target: petstore:getPet
  parameters:
    request:
      path:
        id: "${petstore:components.examples.Pet.value.id}"
  expected:
    response:
      statusCode: 200
```

---

## Dataset File Structure

A data set file starts with the header `tamso-dataset-file: V1` (capital V). Each data set has a name, which the operation's `dataset` field and the expression prefix use:

```yaml
tamso-dataset-file: V1
datasets:
  - name: dataset
    data:
      existingPet:
        id: 1
        name: Rex
      newPet:
        name: Bella
        tag: dog
      knownIds: [1, 2, 3]
```

---

## Lua Script — Lifecycle Hooks and Exported Functions

A Lua source returns a table with `event_handlers` (called on lifecycle events) and `exported_functions` (usable in expressions as `${source:function}`). Scripts can use `http.get`, `http.post`, `http.put`, `http.delete`, `dbg(value)` and `current_operation`.

```lua
local created = {}

return {
  exported_functions = {
    token = function()
      local response = http.post("<server-url>/auth/token", { json = { user = "test", password = os.getenv("TEST_PASSWORD") } })
      return response.json.access_token
    end,
    unique_name = function()
      return "pet-" .. os.time()
    end,
  },
  event_handlers = {
    ["testcase:started"] = function(event, data)
      local response = http.post("<server-url>/pets", { json = { name = "Fixture" } })
      created[#created + 1] = response.json.id
    end,
    ["testcase:finished"] = function(event, data)
      for _, id in ipairs(created) do
        http.delete("<server-url>/pets/" .. id)
      end
    end,
  },
}
```

### Lifecycle event reference

| Event | When |
|---|---|
| `testcase:loaded` | the test case file was read |
| `testcase:started` | before the first operation |
| `operation:started` | before an operation's parameters resolve |
| `operation:prepared` | the request is built |
| `operation:invoked` | the response arrived |
| `operation:passed` / `operation:failed` | the validation outcome |
| `operation:skipped` | a filter left the operation out |
| `operation:finished` | after the outcome and the logs |
| `testcase:finished` | after the last operation |

---

## Authentication Configuration

### Static token from environment variable

```yaml
global:
  auth:
    apply: true
    parameters:
      request:
        headers:
          Authorization: "Bearer ${env:API_TOKEN}"
```

### Dynamic token from Lua function

```yaml
sources:
  - name: hooks
    path: ./hooks.lua
global:
  auth:
    apply: true
    parameters:
      request:
        headers:
          Authorization: "Bearer ${hooks:token}"
```

### API key scheme

```yaml
global:
  auth:
    apply: true
    parameters:
      request:
        headers:
          X-API-Key: "${env:API_KEY}"
```

Never write real secrets into the test case file: take them from the environment or from a Lua function.

---

## Tag Organization

Give every operation tags such as `smoke`, `read`, `write`, `errors` and the resource name. A tag filter selects operations that carry any of the listed tags (OR logic); a tag prefixed with `!` excludes:

```bash
tamso verify -f <path-to-testcase.yaml> -u <server-url> --tags smoke,read
tamso verify -f <path-to-testcase.yaml> -u <server-url> --tags pets,!write
```

---

## Stateful Test Strategy

- Order dependent operations with `sequence`: create (0), read (1), update (2), delete (3).
- Create the data a test needs in a `testcase:started` or `operation:started` handler and remove it in `testcase:finished`, so that every run starts from the same state.
- Generate unique values (names, e-mail addresses) with an exported Lua function, so that a second run does not hit "409 Conflict".
- Keep read-only tests free of state, so that they can run on their own.

---

## Key CLI Commands

```bash
# a single operation
tamso verify -f <path-to-testcase.yaml> -u <server-url> --operation listPets

# the full suite
tamso verify -f <path-to-testcase.yaml> -u <server-url>

# only the operations that failed in the last run
tamso verify -f <path-to-testcase.yaml> -u <server-url> --failed

# operations by tag
tamso verify -f <path-to-testcase.yaml> -u <server-url> --tags smoke

# full request and response details
tamso verify -f <path-to-testcase.yaml> -u <server-url> --log-level debug

# the KVRS verification bundle for publication
tamso verify -f <path-to-testcase.yaml> -u <server-url> -o results --generate-result
```

---

## Test Generation Strategy

### Phase 1 — Start with one simple GET

Pick an operation without parameters or request body (a list or health endpoint), write it, run it and make it pass. This proves the sources, plug-ins, server URL and authentication.

### Phase 2 — Add happy paths incrementally

Add one operation at a time with valid input: path parameters and bodies from the data set. Run after each addition.

### Phase 3 — Add error scenarios

For every status code the description documents (400, 401, 403, 404, 409, 422 ...), add a test that provokes it. Use `exclude: [auth]`, `notIn` expressions and `ignore: [schemaValidation]` for deliberately bad input.

### Phase 4 — Run the full suite

Run every operation together, fix ordering and state problems with `sequence` and Lua hooks, and tag the operations.

---

## Coverage Checklist

- [ ] Every operation of the description has at least one happy-path test.
- [ ] Every documented status code of every operation has a test.
- [ ] Path, query and header parameters come from the data set, not from hard-coded values.
- [ ] Request bodies are valid against the schema, except in deliberate 400 tests.
- [ ] Authentication is configured once, globally, and excluded where a test needs it absent.
- [ ] Created resources are cleaned up.
- [ ] Every operation carries tags.
- [ ] The suite passes twice in a row against the same server.

---

## My Task

Please analyze my OpenAPI specification at `<path-to-openapi.yaml>` and generate a complete Tamso test suite at `<path-to-testcase.yaml>` that runs against `<server-url>`:

1. **List all operations** of the description with their documented status codes.
2. **Cover all status codes**: a happy path and the documented error responses of every operation.
3. **Use data sets** for parameters and request bodies, in a data set file next to the test case.
4. **Use Lua hooks** to create and clean up the state that tests depend on.
5. **Tag every operation** (smoke, read, write, errors and the resource).

Start with one simple GET operation, make it pass, and then extend the suite phase by phase.
)PROMPT";

// Works on a copy of the template and fills in only the two build-time markers. Placeholders in
// angle brackets, such as `<server-url>` and `<path-to-testcase.yaml>`, pass through unchanged and
// are still in the result, as are the `${...}` expressions, which are sample text for the reader.
// A new marker needs its own replacement here, or it will show up literally in the prompt.
std::string build_template() {
  // The copy is needed because the template is a constant view of a literal, while the
  // replacements below edit a string in place.
  std::string text(kGenerateTemplate);
  // The marker occurs four times, each time directly followed by a slash and with no scheme in
  // front. The value therefore has to bring its own scheme and have no slash at its end: a value X
  // gives `X/llms.txt`, whereas `X/` would give `X//llms.txt`.
  text::replace_all(text, "@DOCS@", TAMSO_DOCS_URL);
  // This marker occurs once, in the `$schema` line of the first YAML example, where the template
  // already supplies the scheme before it and the path after it. Unlike the documentation value,
  // this one must be a bare host; a full URL would put the scheme there twice.
  text::replace_all(text, "@DOWNLOADS@", TAMSO_RELEASE_DOWNLOAD_HOST);
  return text;
}

}  // namespace

// The returned view points into a string owned by this function, so callers must not free it and
// need no copy just to keep it alive. It stays valid until static objects are destroyed at program
// exit, and every call returns the same text. A caller that wants to fill in the angle-bracket
// placeholders has to do so on its own copy.
std::string_view generate_prompt_template() {
  // Built on the first call and reused afterwards, so the copy and the replacements are paid for
  // once. The language makes this initialization safe when several threads arrive together: one
  // builds the string and the others wait. If building throws, for instance for lack of memory,
  // the string counts as not initialized and the next call tries again. `static` is what keeps the
  // returned view from dangling, and `const` keeps later code from changing the text beneath views
  // already handed out.
  static const std::string text = build_template();
  return text;
}

}  // namespace tamso::wizard
