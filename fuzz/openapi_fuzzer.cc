// libFuzzer entry for OpenAPI loading: any text read both as a JSON and as a YAML description, and
// every checked description walked as the set-up wizard walks it (operations, endpoints).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "init/endpoint_builder.h"
#include "init/openapi_document.h"

namespace {

void walk(const tamso::init::OpenApiDocument& document) {
  (void)document.path_keys();
  (void)document.operations();
  (void)tamso::init::finish_endpoints(tamso::init::build_endpoints(document));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamso::init;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto document = parse_openapi_json(text)) walk(*document);
  if (auto document = parse_openapi_yaml(text)) walk(*document);
  return 0;
}
