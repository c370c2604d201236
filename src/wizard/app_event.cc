// Compiles the event header on its own, so it keeps every include it needs.
#include "wizard/app_event.h"

#include <type_traits>

namespace tamso::wizard {

static_assert(std::is_nothrow_move_constructible_v<AppEventSender>);
static_assert(std::is_move_constructible_v<AppEvent>);

}  // namespace tamso::wizard
