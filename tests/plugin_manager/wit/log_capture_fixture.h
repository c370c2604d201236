#pragma once
// The log capture of the plug-in manager tests.

#include "support/log_capture.h"

namespace tamso::plugin_manager::wit {

using LogCapture = tamso::support::testing::LogCapture;

}  // namespace tamso::plugin_manager::wit
