/*
 * Wraps the pipeline's calls so that their outcome, good or bad, reaches the wizard as AppEvent
 * messages instead of a return value. A file that fails to preview is reported as PreviewFailed,
 * while a failed parse or run becomes an Error with text for the user. The tasks keep no state
 * between calls and take their arguments by value, so they do not depend on the caller's
 * variables.
 */
#include "wizard/pipeline_tasks.h"

#include <fmt/format.h>

#include "init/endpoint_builder.h"
#include "init/in_process_run.h"
#include "init/openapi_discovery.h"
#include "init/openapi_document.h"
#include "init/port_probe.h"

namespace tamso::wizard {

void scan_openapi_task(AppEventSender sender) {
  init::scan_working_directory([&](std::filesystem::path path) { sender.send(AppEvent::FileFound{std::move(path)}); });
  sender.send(AppEvent::ScanComplete{});
}

// Both replies carry listed_path rather than `file`, so the receiver can match them to the entry
// it listed.
void preview_openapi_task(std::filesystem::path file, std::string listed_path, AppEventSender sender) {
  auto loaded = init::load_openapi_file(file);
  if (loaded) {
    sender.send(init::preview_of(*loaded, std::move(listed_path)));
  } else {
    sender.send(AppEvent::PreviewFailed{std::move(listed_path), std::move(loaded).error()});
  }
}

// Loads the file anew rather than relying on an earlier preview, so a file changed in between can
// still end in an Error here.
void parse_openapi_task(std::filesystem::path file, AppEventSender sender) {
  const auto loaded = init::load_openapi_file(file);
  if (!loaded) {
    sender.send(AppEvent::Error{fmt::format(
        "Failed to parse OpenAPI file.\n\nThe file may be corrupted or contain invalid OpenAPI specification.\n\n"
        "Error: {:#}",
        loaded.error())});
    return;
  }
  sender.send(AppEvent::OpenApiParsed{file.string(), init::build_endpoints(loaded->document)});
}

void probe_ports_task(AppEventSender sender) { sender.send(AppEvent::PortsProbed{init::probe_local_ports()}); }

void check_server_task(std::string url, AppEventSender sender) {
  // Must stay a statement of its own: a braced list is evaluated left to right, so a check written
  // inside it would see a url already moved from.
  const bool reachable = init::check_server_reachable(url);
  sender.send(AppEvent::ServerChecked{std::move(url), reachable});
}

std::string execution_error_text(const Error& error) {
  return fmt::format(
      "Test execution failed.\n\nThe test could not be executed successfully. This may be due to:\n"
      "\u2022 The server not running or not accessible at the specified URL\n"
      "\u2022 Invalid or malformed test case file\n"
      "\u2022 Missing required configuration\n\nError details:\n{:#}",
      error);
}

void execute_test_task(std::filesystem::path test_case, web::Url server_url, AppEventSender sender,
                       std::uint64_t run_id, std::shared_ptr<const verifier::GivenEnvironment> environment) {
  auto run = init::execute_test_case(test_case, server_url, std::move(environment));
  if (run) {
    sender.send(AppEvent::ExecutionFinished{std::move(*run), run_id});
  } else {
    sender.send(AppEvent::Error{execution_error_text(run.error()), run_id});
  }
}

}  // namespace tamso::wizard
