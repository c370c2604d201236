#pragma once
// The verifier's authentication set-up before a run: the tenant, the client, a valid session
// (renewed when needed) and its confirmation from the store. The program prints the report and
// ends with status 3 when the set-up does not let it proceed.

#include <string>

#include "auth/auth_http.h"
#include "config/settings.h"

namespace tamso::auth {

struct AuthSetupOutcome {
  /// True when the session is usable and the run may go on.
  bool proceed = false;
  /// The error block for standard error (empty when `proceed`); every block starts with a line end.
  std::string report;
};

/// Prepares authentication for `settings`. Each failure is logged once at ERROR (target
/// `verifier_cli`) and described in the report; `styled` writes "ERROR" in red and
/// "tamso auth login" in bold. Blocks the calling thread while the token work runs.
AuthSetupOutcome setup_auth(const config::Settings& settings, bool styled, AuthHttpTimeouts timeouts = {});

}  // namespace tamso::auth
