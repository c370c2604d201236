#pragma once
// Errors of the operating system as users read them: the system's description and its number,
// "Permission denied (os error 13)".

#include <string>
#include <system_error>

#include "support/error.h"

namespace tamso {

/// errno as a code of the system category.
std::error_code last_os_error();

/// "Permission denied (os error 13)" for an errno value.
std::string os_error_text(int error_number);

/// The same text for a code of the system or generic category; any other category's message alone.
std::string os_error_text(std::error_code code);

/// An error whose message is os_error_text of `error_number`.
Error os_error(int error_number);

/// An error whose message is os_error_text of `code`.
Error os_error(std::error_code code);

}  // namespace tamso
