#pragma once
// A server URL the wizard offers: a common local development port.

#include <cstdint>
#include <string>

namespace tamso::init {

/// Whether a suggested port answered the probe.
enum class PortSource : std::uint8_t {
  Answered = 0,
  Table = 1,  ///< from the table only: it did not answer, or was not probed
};

struct PortSuggestion {
  std::string url;    ///< "http://localhost:PORT", no trailing slash
  std::string label;  ///< what usually listens there
  PortSource source = PortSource::Table;
  bool operator==(const PortSuggestion&) const = default;
};

}  // namespace tamso::init
