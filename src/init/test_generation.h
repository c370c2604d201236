#pragma once
// The first test case from the wizard's choices: the documents, the files under "./tests" and the
// start of the in-process run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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

/// The contents of the wizard's error screen for a failed generation.
struct GenerationError {
  std::string title;
  std::string message;
  std::string details;
  bool offer_retry = false;  ///< one option "Retry" on the key r, back to the screen shown before
  bool operator==(const GenerationError&) const = default;
};

/// What the generator needs of the wizard; the wizard implements it.
class GenerationSink {
 public:
  virtual ~GenerationSink() = default;
  /// Shows the error screen.
  virtual void show_error(const GenerationError& error) = 0;
  /// The files are written: start execute_test_task for `test_case` and `server_url` on the blocking
  /// pool with a clone of the channel sender and `secrets` (the values of the file's "${env:NAME}"
  /// credentials), keeping its handle, replacing an earlier one; and show the execution screen with
  /// `log_lines`.
  virtual void start_execution(const std::filesystem::path& test_case, const web::Url& server_url,
                               const std::vector<std::string>& log_lines,
                               std::shared_ptr<const verifier::GivenEnvironment> secrets) = 0;
};

enum class GenerationOutcome : std::uint8_t {
  Started,           ///< files written, run started
  ErrorShown,        ///< the sink showed an error screen
  InvalidServerUrl,  ///< nothing done; the server screen may show "Failed to parse URL"
};

/// Generates, writes and starts the run (see GenerationSink). Credentials never reach the files:
/// they are written as "${env:NAME}" bindings, their values go to the in-process run alone (the
/// process environment is left as it is), and the log lines tell the user to set NAME for later runs.
GenerationOutcome generate_test_case(const GenerationRequest& request, GenerationSink& sink);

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
