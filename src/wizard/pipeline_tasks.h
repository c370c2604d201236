#pragma once
// The background work of tamso-init's pipeline (src/init): each task calls the pipeline and reports
// what it found or did as the wizard's messages over its channel.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "verifier/verify_run.h"
#include "web/url.h"
#include "wizard/app_event.h"

namespace tamso::wizard {

/// Scans the current working directory: FileFound for each candidate as it is found, then
/// ScanComplete. Sends that fail because the receiver has gone are dropped.
void scan_openapi_task(AppEventSender sender);

/// Loads `file` and sends its FilePreview, carrying `listed_path`, or PreviewFailed with the error:
/// the user sees a file that will not load before choosing it.
void preview_openapi_task(std::filesystem::path file, std::string listed_path, AppEventSender sender);

/// Loads `file` and sends OpenApiParsed with its endpoints, or Error with "Failed to parse OpenAPI
/// file. ..." and the whole error chain.
void parse_openapi_task(std::filesystem::path file, AppEventSender sender);

/// Sends PortsProbed with the suggestions of the local port probe.
void probe_ports_task(AppEventSender sender);

/// Sends ServerChecked with `url` unchanged and whether it answers.
void check_server_task(std::string url, AppEventSender sender);

/// The text of the Error message for a failed run.
std::string execution_error_text(const Error& error);

/// Runs `test_case` in this process (init::execute_test_case), then sends exactly one
/// ExecutionFinished or Error, both carrying `run_id`.
void execute_test_task(std::filesystem::path test_case, web::Url server_url, AppEventSender sender,
                       std::uint64_t run_id = 0, std::shared_ptr<const verifier::GivenEnvironment> environment = nullptr);

}  // namespace tamso::wizard
