#pragma once
// Endpoint records and previews from a checked OpenAPI document.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "init/endpoint.h"
#include "init/file_preview.h"
#include "init/openapi_document.h"

namespace tamso::init {

/// The operation id of an operation without operationId: the method in lower case, "_", and the
/// path with every character that is not a Unicode letter or digit replaced by "_".
std::string derived_operation_id(std::string_view method, std::string_view path);

/// One Endpoint for `operation` at (`path`, `method`), with the shared parameters of `path_item`
/// when given. Never fails: parameters, request bodies and security schemes whose local reference
/// loops, dangles or leaves the document are left out (with a trace record), as are missing schemes.
Endpoint build_endpoint(const OpenApiDocument& document, std::string_view path, std::string_view method,
                        const Json& operation, const Json* path_item = nullptr);

/// The endpoints of every operation, in the document's operation order.
std::vector<Endpoint> build_endpoints(const OpenApiDocument& document);

/// Hands the list on unchanged.
std::vector<Endpoint> finish_endpoints(std::vector<Endpoint> endpoints);

/// The preview of a loaded document, `listed_path` being the path as the wizard lists it.
FilePreview preview_of(const LoadedOpenApi& loaded, std::string listed_path);

}  // namespace tamso::init
