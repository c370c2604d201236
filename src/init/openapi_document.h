#pragma once
// An OpenAPI 3.x description read from JSON or YAML text, checked for the shape of every part the
// init pipeline reads, and its operations in a fixed order.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/error.h"

namespace tamso::init {

/// One (path, method) pair of the paths section.
struct OperationRef {
  std::string path;                  ///< the path key as written
  std::string method;                ///< upper case
  const nlohmann::json* operation;   ///< the operation object, owned by the document
};

/// A checked description. Past the check, `root()` holds an object with a string "openapi" of
/// version 3.x, an "info" with string title and version, and well-shaped paths, operations,
/// parameters, request bodies, responses, security requirements and security schemes.
class OpenApiDocument {
 public:
  /// Checks `root`; the error names the offending place ("paths./pets.get.parameters.0: ...").
  static Result<OpenApiDocument> from_json(nlohmann::json root);

  const nlohmann::json& root() const { return root_; }

  /// Checks one security scheme object (as found behind a reference); the error names `where`.
  static Result<void> check_security_scheme(const nlohmann::json& scheme, const std::string& where);

  /// The operations: paths in ascending byte order of their keys, and within a path item GET, PUT,
  /// POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, each when defined. Pointers stay valid while the
  /// document lives and is not moved from.
  std::vector<OperationRef> operations() const;

  /// The path keys in ascending byte order.
  std::vector<std::string> path_keys() const;

 private:
  explicit OpenApiDocument(nlohmann::json root) : root_(std::move(root)) {}
  nlohmann::json root_;
};

/// Collections nested deeper than this are refused in JSON too, as the YAML reader does, so that
/// every walk over a document stays within the stack.
inline constexpr std::size_t kMaxJsonNesting = 256;

/// Parses JSON text (at most kMaxJsonNesting levels) and checks it.
Result<OpenApiDocument> parse_openapi_json(std::string_view text);

/// Parses YAML text holding one document and checks it.
Result<OpenApiDocument> parse_openapi_yaml(std::string_view text);

/// Whether a file whose extension (the text after the last ".") is `extension` is taken for a
/// description: "yaml", "yml" or "json" exactly. A run loads the description through the
/// verifier's file loaders, which are given the extension as written and take lower case only, so
/// discovery and loading here agree with them: DEMO.YAML is not a description.
bool is_description_extension(std::string_view extension);

/// A loaded file: the document and the number of its operations.
struct LoadedOpenApi {
  OpenApiDocument document;
  std::size_t operation_count = 0;
};

/// Reads an OpenAPI file by its extension ("json", "yaml" or "yml" in any letter case). Fails with
/// "Failed to read OpenAPI file: ...", "File has no extension: ...", "Unsupported file extension:
/// ..." or "Failed to parse JSON/YAML OpenAPI document: ...", the cause beneath.
Result<LoadedOpenApi> load_openapi_file(const std::filesystem::path& path);

}  // namespace tamso::init
