#pragma once
// A running plug-in as the catalogue, the interop task loop and the operations see it: its key, its
// manifest and the export calls they make. The plug-in manager's instance implements it over the
// component runtime; tests implement it with fakes.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/data_value.h"
#include "plugin_manager/wit/types.h"
#include "support/error.h"
#include "web/media_type.h"

namespace tamso::plugin_manager {

/// The data-format exports that forwarded work can ask for.
enum class DataFormatOperation : std::uint8_t { Parse, Validate, Construct };

/// WIT `result<data-value, data-value>`: the outcome handed back through interop.continue-work.
using WorkOutcome = std::expected<wit::WitDataValue, wit::WitDataValue>;

/// A file lent to a plug-in for one load-file call: what the file-handle resource answers.
struct LentFile {
  /// The media type of fetched contents; none for a local file.
  std::optional<web::MediaType> content_type;
  /// The path of a local file; none for fetched contents.
  std::optional<std::string> path;
  /// The open file, read from its current position. Borrowed: the call duplicates what it keeps.
  int fd = -1;
};

/// One running plug-in. Calls run synchronously on the caller's thread and take the plug-in's store
/// lock for their duration only, so a task may go back to the plug-in that started it.
class RunningPlugin {
 public:
  virtual ~RunningPlugin() = default;

  /// "{name}:{version}" of the decoded manifest: the key of the plug-in among running plug-ins and
  /// the owner of its catalogue entries.
  virtual std::string key() const = 0;
  /// The manifest the plug-in answered when it was loaded.
  virtual const wit::Manifest& manifest() const = 0;

  // Checks: every failure (missing export, wrong signature, trap) is logged and answers false.

  /// file-loader.can-load-file with the file name, its extension and the file's leading bytes.
  virtual bool can_load_file(std::string_view file_name, std::string_view extension,
                             std::span<const std::uint8_t> header) = 0;
  /// file-loader.can-load-contents with the media type's text and the contents.
  virtual bool can_load_contents(std::string_view content_type, std::span<const std::uint8_t> contents) = 0;
  /// data-format.supports-content-type.
  virtual bool can_handle_content_type(std::string_view content_type) = 0;

  // Work: every failure comes back as an error.

  /// operations.prepare-operation: source name, operation id, the operation's parameters.
  virtual Result<wit::TaskResult> prepare_operation(std::string_view source, std::string_view operation_id,
                                                    const models::DataValue& parameters) = 0;
  /// operations.invoke-operation: source name, operation id, server URL, the prepared operation.
  virtual Result<wit::TaskResult> invoke_operation(std::string_view source, std::string_view operation_id,
                                                   std::string_view server_url,
                                                   const models::DataValue& prepared) = 0;
  /// operations.validate-operation: source name, operation id, expected and actual values.
  virtual Result<wit::TaskResult> validate_operation(std::string_view source, std::string_view operation_id,
                                                     wit::WitDataValue expected, wit::WitDataValue actual) = 0;
  /// interop.continue-work with the outcome of the work the plug-in yielded for and the yield's
  /// reference data (see continue_work_outcome in interop_task.h for how a failure is sent).
  virtual Result<wit::TaskResult> continue_work(WorkOutcome outcome, wit::WitDataValue reference_data) = 0;
  /// data-format.parse, validate or construct with the work's input value. Fails with "Plugin {key}
  /// does not implement tamso:plugins/data-format" when the interface is missing; otherwise as the
  /// export call does (its own input checks included).
  virtual Result<wit::TaskResult> data_format(DataFormatOperation operation, wit::WitDataValue input) = 0;
  /// operations.load-file with the lent file and the name; the plug-in's own error text comes back as
  /// "load-file function for tamso:plugins/operations returned an error: {}".
  virtual Result<wit::OperationsFile> load_operation_file(const LentFile& file, std::optional<std::string> name) = 0;
  /// data-sets.load-file with the lent file and the name: the names of the data sets found.
  virtual Result<std::vector<std::string>> load_data_set_file(const LentFile& file,
                                                              std::optional<std::string> name) = 0;
};

}  // namespace tamso::plugin_manager
