#pragma once
// Local date and time with the offset in force, in the two forms that results carry: RFC 3339 in
// records and "%Y%m%d%H%M%S" in file names.

#include <chrono>
#include <string>

namespace tamso::verifier {

/// An instant and the local offset from UTC at that instant.
struct LocalTime {
  std::chrono::sys_seconds utc;
  std::chrono::seconds offset{0};

  /// The current instant, truncated to whole seconds, with the process's local offset.
  static LocalTime now();
  /// `instant` with the process's local offset at that instant.
  static LocalTime at(std::chrono::system_clock::time_point instant);

  /// "2026-03-01T14:05:09+01:00"; "Z" in place of a zero offset.
  std::string rfc3339() const;
  /// "20260301140509", the local date and time for file names.
  std::string compact() const;

  bool operator==(const LocalTime&) const = default;
};

}  // namespace tamso::verifier
