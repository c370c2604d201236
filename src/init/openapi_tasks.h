#pragma once
// The tasks that read a found OpenAPI file for the wizard.

#include <filesystem>
#include <string>

#include "init/app_event.h"

namespace tamso::init {

/// Loads `file` and sends its FilePreview, carrying `listed_path`, or PreviewFailed with the error:
/// the user sees a file that will not load before choosing it.
void preview_openapi_task(std::filesystem::path file, std::string listed_path, AppEventSender sender);

/// Loads `file` and sends OpenApiParsed with its endpoints, or Error with "Failed to parse OpenAPI
/// file. ..." and the whole error chain.
void parse_openapi_task(std::filesystem::path file, AppEventSender sender);

}  // namespace tamso::init
