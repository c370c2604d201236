#pragma once
// The first test case from the wizard's choices: the documents and the files under "./tests", and
// what their in-process run needs.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "init/dataset_document.h"
#include "init/endpoint.h"
#include "init/review_inputs.h"
#include "models/data_value.h"
#include "models/test_case_document.h"
#include "support/error.h"
#include "verifier/data_resolvers.h"
#include "web/url.h"

namespace tamso::init {

/// Everything the review screen holds for the generator.
struct GenerationRequest {
  std::string server_url;
  std::string openapi_path;  ///< as chosen; relative ones are taken from the working directory
  Endpoint endpoint;
  ResponseSummary selected_response;
  std::vector<ParamValue> parameters;
  std::optional<std::string> request_body;
  std::vector<EnabledPlugin> plugins;
  std::vector<CredentialValue> credentials;
};

/// A credential kept out of the files: the test case reads it from this environment variable.
struct SecretVariable {
  std::string name;   ///< "TAMSO_INIT_<SCHEME>_<PART>", with "_2", "_3" ... when schemes clash
  std::string value;  ///< as typed
};

/// The documents built from a request.
struct GeneratedDocuments {
  std::string id;  ///< the endpoint's operation id
  models::V1TestCaseDocument test_case;
  std::optional<DataSetDocument> dataset;
  std::vector<SecretVariable> secrets;  ///< each one the test case uses, in the order first used
};

/// A failed generation: what failed, in a title, a line and the details.
struct GenerationError {
  std::string title;
  std::string message;
  std::string details;
  bool offer_retry = false;  ///< trying again may help (the files could not be written)
  bool operator==(const GenerationError&) const = default;
};

/// The files are written: what their in-process run (execute_test_case) needs.
struct GeneratedTestCase {
  std::filesystem::path test_case;  ///< the written test case file, "./tests/<stem>.testcase.yaml"
  web::Url server_url;  ///< the server the run goes to, as parsed from the request
  /// What the user is told: the file written, the server it runs against and, for each credential
  /// kept out of the files, the variable to set for later runs.
  std::vector<std::string> log_lines;
  /// The values of the file's "${env:NAME}" credentials, for the run alone.
  std::shared_ptr<const verifier::GivenEnvironment> secrets;
};

/// The request's server URL does not parse: nothing was done.
struct InvalidServerUrl {};

/// What generate_test_case did.
using GenerationOutcome = std::variant<GeneratedTestCase, GenerationError, InvalidServerUrl>;

/// Generates and writes the files of `request`. Credentials never reach the files: they are written
/// as "${env:NAME}" bindings, their values are handed back for the in-process run alone (the process
/// environment is left as it is), and the log lines tell the user to set NAME for later runs.
GenerationOutcome generate_test_case(const GenerationRequest& request);

// The steps, for the tests.

/// A status key as a signed 64-bit decimal integer ("+201" is 201); nothing for "2XX", "default", "".
std::optional<std::int64_t> parse_status_code(std::string_view status);

/// `file` as seen from `working_dir`/tests ("../openapi.yaml", "./api.yaml"), without touching the
/// file system.
std::string relative_openapi_path(const std::filesystem::path& working_dir, const std::filesystem::path& file);

/// The file name stem for an id: every "/" and control character becomes "_", and a "_" goes before
/// a leading "." (and stands for an empty id), so that no file is hidden; a stem too long for a file
/// name is shortened and given a hash of the whole id, so that files always land inside "./tests".
std::string file_stem(std::string_view id);

/// Adds the inputs of `location` to `map` (values equal to their example left out, cleared ones as "<name>").
void collect_location_parameters(const std::vector<ParamValue>& inputs, std::string_view location,
                                 models::DataMap& map);

/// The documents for `request`; the working directory is used for the relative OpenAPI path. Fails
/// only for a selected response without a numeric status ("Unsupported Response Selection").
std::expected<GeneratedDocuments, GenerationError> build_documents(const GenerationRequest& request,
                                                                   const std::filesystem::path& working_dir);

/// Creates "./tests" and writes the data set file "./tests/<stem>.dataset.yaml"; fails with "Failed
/// to create output directory: ./tests" or "Failed to write dataset file: PATH", the cause beneath.
Result<std::filesystem::path> write_dataset_file(std::string_view yaml, std::string_view id);

/// The same for the test case file "./tests/<stem>.testcase.yaml" ("Failed to write test case file: PATH").
Result<std::filesystem::path> write_test_case_file(std::string_view yaml, std::string_view id);

}  // namespace tamso::init
