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

/// A description's JSON value. Objects keep the order the description writes their members in, so
/// that examples reach the user as written; sorted_members gives the byte order where it is wanted.
using Json = nlohmann::ordered_json;

/// The members of `object` in ascending byte order of their keys.
std::vector<const Json::object_t::value_type*> sorted_members(const Json& object);

/// Keys starting with "x-" are specification extensions, never paths, methods or status codes.
bool is_extension(std::string_view key);

/// One (path, method) pair of the paths section.
struct OperationRef {
  std::string path;                  ///< the path key as written
  std::string method;                ///< upper case
  const Json* operation;             ///< the operation object, owned by the document
  const Json* path_item;             ///< the path item holding it (its shared parameters)
};

/// A checked description. Past the check, `root()` holds an object with a string "openapi" of
/// version 3.x, an "info" with string title and version, and well-shaped paths, operations,
/// parameters, request bodies, responses, security requirements and security schemes.
class OpenApiDocument {
 public:
  /// Checks `root`; the error names the offending place ("paths./pets.get.parameters.0: ...").
  static Result<OpenApiDocument> from_json(Json root);

  const Json& root() const { return root_; }

  /// Checks one security scheme object (as found behind a reference); the error names `where`.
  static Result<void> check_security_scheme(const Json& scheme, const std::string& where);

  /// The same for a parameter and a request body found behind a reference.
  static Result<void> check_parameter(const Json& parameter, const std::string& where);
  static Result<void> check_request_body(const Json& body, const std::string& where);

  /// Follows local references ("#/components/parameters/Id") from `entry` until an object without
  /// "$ref". Fails for a reference outside the document, one that does not lead to an object, and
  /// a loop.
  Result<const Json*> follow_references(const Json& entry) const;

  /// The operations: paths in ascending byte order of their keys, and within a path item GET, PUT,
  /// POST, DELETE, OPTIONS, HEAD, PATCH, TRACE, each when defined. Pointers stay valid while the
  /// document lives and is not moved from.
  std::vector<OperationRef> operations() const;

  /// The path keys in ascending byte order.
  std::vector<std::string> path_keys() const;

 private:
  explicit OpenApiDocument(Json root) : root_(std::move(root)) {}
  Json root_;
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
