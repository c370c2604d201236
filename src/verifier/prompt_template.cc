// The fixed text of the fix prompt.

#include "verifier/prompt_gen.h"

namespace tamso::verifier::prompt_gen {

namespace {

// Spelled as a raw string so that the quotes, the YAML and Lua samples and the line breaks stand
// as written; only the sequence of a closing parenthesis, PROMPT and a quote ends it, so the text
// must not contain that. It starts right after the opening parenthesis, without a blank first
// line, and ends with a newline. The samples hold unescaped braces, so the text cannot serve as a
// fmt format string. <server-url>, <METHOD> and <path> recur in the scripts and curl lines, while
// <error-details> stands once. <testcase.yaml>, <operation-key>, <op-key>, <token> and <body> are
// not among the documented placeholders.
constexpr std::string_view kTemplate = R"PROMPT(I'm using Tamso, a contract testing tool that verifies API behavior against OpenAPI specifications.

# Test Failures — Debug & Fix

I've run Tamso tests and encountered failures. Please help me debug and fix these issues.

**Error Details:**
<error-details>

**Configuration:**

- OpenAPI Spec: <path-to-openapi.yaml>
- Test Case File: <path-to-testcase.yaml>
- Operation: <METHOD> <path>
- Server URL: <server-url>

---

# How Tamso Works

Tamso reads an OpenAPI description and checks the responses of a live server against it. For every operation of a test case it:

1. Resolves the parameters and the request body, from the examples of the OpenAPI description or from the user's data set.
2. Sends the HTTP request to the live server.
3. Validates the status code, the response body against the JSON schema and the content type.

A test fails when the actual response does not match what the OpenAPI description (or the test case's expectations) say.

Full docs: https://docs.tamso.dev/

For anything not covered here, fetch: `https://docs.tamso.dev/docs/<section>/<page>.md`

To discover all available pages, fetch the sitemap: `https://docs.tamso.dev/sitemap.xml`

For an LLM-optimised index of all docs, fetch: `https://docs.tamso.dev/llms.txt`

---

## Common Failure Scenarios and Fixes

### 1. Schema Validation Failures

**Symptoms:** "Schema validation failed", "Additional properties are not allowed", "is a required property"

**Root causes:**
- The server returns fields, types or formats that the OpenAPI description does not allow.
- The OpenAPI description is out of date with the implementation.
- The test deliberately sends bad input and the error response has no schema.

**Fixes:**
Correct the OpenAPI description (or the server) so that both agree. For tests that send bad input on purpose, switch schema validation off for that operation only and expect the error status:

```yaml
operations:
  createPetInvalid:
    target: petstore:createPet
    parameters:
      request:
        body: { name: 42 }
    ignore:
      - schemaValidation
    expected:
      response:
        statusCode: 400
```

### 2. Status Code Mismatches

**Symptoms:** "expected status 200 but got 401", "expected status 404 but got 200"

**Root causes:**
- The request carries no or wrong credentials.
- A "not found" test uses an ID that exists in the data set.

**Fixes:**
Configure bearer authentication once for every operation, with the token coming from a Lua exported function:

```yaml
sources:
  - name: auth
    path: ./auth.lua
global:
  auth:
    apply: true
    parameters:
      request:
        headers:
          Authorization: "Bearer ${auth:token}"
```

For 404 tests pick an ID that is not in the data set:

```yaml
parameters:
  request:
    path:
      id: "${dataset:unknownId}"
expected:
  response:
    statusCode: 404
    body:
      id: "${notIn(dataset:ids)}"
```

### 3. Authentication Issues

**Symptoms:** "401 Unauthorized", "403 Forbidden", "invalid token"

**Root causes:**
- The token expired or was never fetched.
- The 401 test still receives the global credentials.

**Fixes:**
Fetch the token once and cache it in a Lua script:

```lua
local token = nil
return {
  exported_functions = {
    token = function()
      if token == nil then
        local response = http.post("<server-url>/auth/token", { body = "grant_type=client_credentials" })
        token = response.json.access_token
      end
      return token
    end,
  },
}
```

For the 401 test exclude the global credentials and send an invalid bearer token:

```yaml
operations:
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

### 4. Dataset / Reference Errors

**Symptoms:** "There is no dataset with name", "is not a known namespace", "There is no entry with key"

**Root causes:**
- The source name, the data set name, the operation's dataset field and the expression prefix do not agree.
- The data set file header is written "tamso-dataset-file: v1"; it needs the capital V.

**Fix:**
All four places must use the same name:

```yaml
# 1. the source in the test case
sources:
  - name: pets
    path: ./pets.dataset.yaml
# 2. the data set in pets.dataset.yaml (header "tamso-dataset-file: V1")
datasets:
  - name: pets
    data:
      id: "1"
# 3. the operation's dataset field
operations:
  getPet:
    dataset: pets
# 4. the expression prefix
    parameters:
      request:
        path:
          id: "${pets:id}"
```

### 5. Request Body / Response Body Mismatches

**Symptoms:** "body does not match", "expected value differs", "Failed to parse the response body"

**Fixes:**
Option A, take the body from the data set:

```yaml
parameters:
  request:
    body: "${dataset:body}"
```

Option B, send no body: the first example of the OpenAPI description is used.

Option C, check that the server echoes what was sent:

```yaml
expected:
  response:
    body:
      name: "${equalTo(dataset:body.name)}"
```

### 6. Missing Precondition Data (Stateful Tests)

**Symptoms:** "404 Not Found" for a resource that should exist, "409 Conflict" on a second run

**Fix:**
Create the resource before the operation and delete it afterwards in a Lua script:

```lua
return {
  event_handlers = {
    ["operation:started"] = function(event, data)
      if data[3] == "getPet" then
        http.post("<server-url>/pets", { json = { id = 1, name = "Rex" } })
      end
    end,
    ["operation:finished"] = function(event, data)
      if data[3] == "getPet" then
        http.delete("<server-url>/pets/1")
      end
    end,
  },
}
```

### 7. Server Connectivity Issues

**Symptoms:** "Connection refused", "timed out", "dns error"

**Fix:**
Check that the server is up and answers the request:

```bash
curl -i <server-url>/health
curl -i -X <METHOD> <server-url><path>
```

---

## Debugging Tools

### Run a single failing operation in isolation

```bash
tamso verify -f <testcase.yaml> -u <server-url> --operation <operation-key>
```

### Re-run only failed tests

```bash
tamso verify -f <testcase.yaml> -u <server-url> --failed
```

### Enable debug logging — shows full request/response details

```bash
tamso verify -f <testcase.yaml> -u <server-url> --log-level debug
LOG_LEVEL=DEBUG tamso verify -f <testcase.yaml> -u <server-url>
```

### Enable HTTP dump plugin — logs all HTTP traffic inline

```yaml
plugins:
  - name: oas
  - name: json
  - name: data
  - name: http-dump
```

### Use dbg() in Lua to inspect event data

```lua
return {
  event_handlers = {
    ["operation:started"] = function(event, data)
      print(event, dbg(data))
    end,
    ["operation:failed"] = function(event, data)
      print(event, dbg(data))
    end,
  },
}
```

---

## Systematic Debugging Process

1. **Isolate** the failing operation: `tamso verify -f <testcase.yaml> -u <server-url> --operation <op-key>`
2. **Enable** full visibility: `tamso verify -f <testcase.yaml> -u <server-url> --operation <op-key> --log-level debug`
3. **Replicate** the request manually with curl:
   `curl -i -X <METHOD> <server-url><path> -H "Authorization: Bearer <token>" -d '<body>'`
4. **Determine** the root cause:
   - Is the server wrong? → fix the implementation.
   - Is the OpenAPI description wrong? → update the description.
   - Is the test case wrong? → correct the parameters, data set or expectations.
   - Is the configuration wrong? → fix the server URL, credentials or plug-ins.
5. **Apply** the fix and verify the single operation again.
6. **Run** the full suite: `tamso verify -f <testcase.yaml> -u <server-url>`

---

## My Request

Please analyze the error details above and help me:

1. **Identify the root cause** of each failure: server, OpenAPI description, test case or configuration.
2. **Provide specific fixes** for each failure.
3. **Show corrected YAML** for the affected operations.
4. **Show any needed changes** to the OpenAPI description, data sets or Lua scripts.
5. **Suggest how to prevent** similar failures in the future.

Include the corrected test case YAML I can drop directly into my test file.
)PROMPT";

}  // namespace

// Answers a view of the constant text without copying it. The literal has static storage, so the
// view stays valid for the whole run and a caller may keep it, but must copy the text before
// filling anything in. The placeholders are still in it, brackets included: since <path> carries
// its closing bracket, a search for it does not hit <path-to-openapi.yaml> or
// <path-to-testcase.yaml>. The constant is local to this source file, so other sources reach the
// text through this function, and a renamed placeholder has to be renamed in the code that fills
// it in too.
std::string_view fix_prompt_template() { return kTemplate; }

}  // namespace tamso::verifier::prompt_gen
