#pragma once
// A small valid OpenAPI description: three operations over two paths, one with an operation id.

#include <string_view>

namespace tamso::init::testing {

inline constexpr std::string_view kValidYaml = R"(openapi: 3.1.0
info:
  title: Pets
  version: "2.0"
  description: All the pets
paths:
  /pets/{id}:
    get: {operationId: getPet}
    delete: {}
  /pets:
    get: {}
)";

}  // namespace tamso::init::testing
