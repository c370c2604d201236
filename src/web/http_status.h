#pragma once
// Status codes and their reason phrases.

#include <cstdint>
#include <string>
#include <string_view>

namespace tamso::web {

/// The standard reason phrase of `status` ("Not Found"), or empty for a code without one.
std::string_view standard_reason(std::uint16_t status);

/// "404 Not Found": the code and the phrase the server sent when it differs from the standard
/// one, else the standard phrase, else "<unknown status code>".
std::string describe_status(std::uint16_t status, std::string_view sent_reason = {});

}  // namespace tamso::web
