#pragma once
// The in-process run of a generated test case, with the same machinery as tamso-verify, and the
// listing of installed plug-ins at the wizard's start.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "init/app_event.h"
#include "plugin_manager/plugin_manager.h"
#include "support/error.h"
#include "verifier/verify_run.h"
#include "web/url.h"

namespace tamso::init {

/// The version tamso-init gives scripts and plug-ins.
inline constexpr std::string_view kInitVersion = "0.1.4";

/// Runs `test_case` against `server_url` in this process: fresh settings (no home, output directory
/// or log level given), event bus, script engine and plug-in manager, released when it returns; the
/// results file goes to the settings' output directory when there is one. `environment` answers
/// "${env:NAME}" bindings ahead of the process environment. Fails with "Failed to load
/// configuration", "Failed to initialize ScriptEngine", "Failed to initialize PluginManager" or
/// "Verification execution failed. Check that the server is running and accessible.", the cause
/// beneath.
Result<verifier::VerificationRun> execute_test_case(
    const std::filesystem::path& test_case, const web::Url& server_url,
    std::shared_ptr<const verifier::GivenEnvironment> environment = nullptr);

/// The text of the Error message for a failed run.
std::string execution_error_text(const Error& error);

/// Task body: execute_test_case, then exactly one ExecutionFinished or Error, both carrying `run_id`.
void execute_test_task(std::filesystem::path test_case, web::Url server_url, AppEventSender sender,
                       std::uint64_t run_id = 0, std::shared_ptr<const verifier::GivenEnvironment> environment = nullptr);

/// Lists the installed plug-ins (the wizard supplies the scan; it yields an empty list on failure).
using InstalledPluginScan = std::function<std::vector<plugin_manager::InstalledPluginEntry>()>;

/// Thread body: runs `scan` once and sends PluginsScanned with its result.
void plugin_scan_thread(AppEventSender sender, const InstalledPluginScan& scan);

}  // namespace tamso::init
