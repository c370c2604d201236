#pragma once
// Everything a program needs of the configuration library.

#include "config/environment.h"
#include "config/loader.h"
#include "config/log_level.h"
#include "config/resolved_config.h"
#include "config/server_selection.h"
#include "config/settings.h"
#include "config/system_info.h"
