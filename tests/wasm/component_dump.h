#pragma once
// A canonical text dump of a decoded component for comparing two of them: every definition in order, types
// written out in full, resources numbered by identity and core modules by their imports and exports.

#include <string>

#include "wasm/component/component.h"

namespace tamso::wasm::testing {

/// One line per definition, nested components indented.
std::string dump(const component::Component& component);

}  // namespace tamso::wasm::testing
