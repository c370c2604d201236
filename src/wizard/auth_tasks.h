#pragma once
// The background work of the authentication step: finding the stored login, and checking a typed
// URL and API token by logging in with them.

#include <optional>
#include <string>
#include <string_view>

#include "wizard/app_event.h"

namespace tamso::wizard {

/// The stored login of the tenant the settings name (or the token store's own tenant): filled when
/// a stored token validates against its stored key set, or fails only by having expired; empty
/// otherwise. Reads files, sends nothing over the network.
AppEvent::AuthStatus find_auth_status();
/// Sends find_auth_status() on `sender`.
void auth_status_task(AppEventSender sender);

/// Why the token may not be sent to `url` yet, or nothing when it may: the URL must parse whole and
/// use https, or http to this machine.
std::optional<std::string> credential_check_blocker(std::string_view url);

/// Logs in at `url` with the API token and stores the session; the login or the error text.
AppEvent::CredentialsChecked check_credentials(std::string url, std::string token);
/// Sends check_credentials() on `sender`.
void wizard_login_task(std::string url, std::string token, AppEventSender sender);

}  // namespace tamso::wizard
