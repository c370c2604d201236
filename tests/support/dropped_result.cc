// Must not compile: Error.DroppedResultFailsTheBuild expects the compiler to reject the
// dropped Result below, so a Result that loses [[nodiscard]] is caught.
#include "support/error.h"

tamso::Result<void> remove_stale() { return {}; }

void cleanup() { remove_stale(); }
