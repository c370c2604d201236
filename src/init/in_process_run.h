#pragma once
// The in-process run of a generated test case, with the same machinery as tamso-verify.

#include <filesystem>
#include <memory>
#include <string_view>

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

}  // namespace tamso::init
