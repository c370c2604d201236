/*
 * Loads an OpenAPI file through load_openapi_file and turns the outcome into one event on the
 * sender, for success and failure alike, so that whoever started a task hears back from it.
 */
#include "init/openapi_tasks.h"

#include "init/endpoint_builder.h"
#include "init/openapi_document.h"

namespace tamso::init {

void preview_openapi_task(std::filesystem::path file, std::string listed_path, AppEventSender sender) {
  // `listed_path` is moved in just one of the two branches, so neither needs a copy.
  auto loaded = load_openapi_file(file);
  if (loaded) {
    sender.send(preview_of(*loaded, std::move(listed_path)));
  } else {
    sender.send(AppEvent::PreviewFailed{std::move(listed_path), std::move(loaded).error()});
  }
}

void parse_openapi_task(std::filesystem::path file, AppEventSender sender) {
  const auto loaded = load_openapi_file(file);
  if (!loaded) {
    sender.send(AppEvent::Error{fmt::format(
        "Failed to parse OpenAPI file.\n\nThe file may be corrupted or contain invalid OpenAPI specification.\n\n"
        "Error: {:#}",
        loaded.error())});
    return;
  }
  sender.send(AppEvent::OpenApiParsed{file.string(), build_endpoints(loaded->document)});
}

}  // namespace tamso::init
