#pragma once
// The release tools' only options, help and version, read by hand from the first argument.

#include <span>
#include <string>
#include <string_view>

namespace tamso::release {

/// The release version both release tools carry and compare against.
inline constexpr std::string_view kReleaseVersion = "2603.0.11";

/// A release tool's own texts.
struct ReleaseTexts {
  std::string_view about;  ///< first line of the help
  std::string_view usage;  ///< "Usage: ..." (shown bold, followed by " [OPTIONS]")
  /// Whether a first argument that is not an option is refused (else it is ignored).
  bool reject_other = false;
};

enum class ArgsOutcome { Continue, Help, Version, Rejected };

/// Looks at the first argument after the program name only, compared whole and
/// case-sensitively: "-h"/"--help", "-V"/"--version"; anything else is the program's rule.
ArgsOutcome check_release_args(std::span<const std::string> args, const ReleaseTexts& texts);

/// The help block, ten lines, with the usage line, heading and option names in bold.
std::string release_help(const ReleaseTexts& texts);

/// The rejection message of tamso-versions, without styling and line feed.
inline constexpr std::string_view kVersionsRejection = "ERROR: Invalid arguments for the brenk versions command";

}  // namespace tamso::release
