#pragma once
// The status and logout commands: the stored session of one tenant, shown or removed. Neither
// talks to the network.

#include <string>

#include "auth/auth_session.h"
#include "auth_cli/auth_args.h"
#include "auth_cli/command_output.h"
#include "support/error.h"

namespace tamso::auth_cli {

/// "Authenticated as NAME [<EMAIL>] to ISSUER  (expires in ... at YYYY-MM-DD hh:mm:ss)\n".
std::string authenticated_line(const auth::AuthSession& session);

/// Prints whether a valid signed token is stored for the tenant and until when. Only a settings
/// failure or an HTTP client that cannot be built is an error; a store that cannot be read is
/// reported on standard error and left as it is.
Result<void> cmd_status(const SubcommandArgs& args, CommandOutput& output);

/// Removes the tenant's entry under the store's lock, deleting the store when it empties; says
/// "Logged out from URL" only when an entry was removed. A [tenant].url or stored tenant that does
/// not parse is an error; a store that cannot be decrypted is moved aside.
Result<void> cmd_logout(const SubcommandArgs& args, CommandOutput& output);

}  // namespace tamso::auth_cli
