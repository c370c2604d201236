#pragma once
// Loading the test plug-ins built by tests/fixtures/plugins/plugins.cmake, and a host that serves the
// imports of a component with stand-ins: enough WASI output to print, everything else traps.

#include <cstdint>
#include <string>
#include <vector>

#include "wasm/component/linker.h"

namespace tamso::wasm::testing {

/// The bytes of a built fixture, e.g. "basic.wasm"; fails the test if it is missing.
std::vector<uint8_t> fixture_bytes(const std::string& file);

/// Lines the stand-in host received: "log: <text>" and "stdout: <text>".
struct HostRecord {
  std::vector<std::string> lines;
};

/// Defines, for every imported instance of `component` that `skip` does not name, each function and
/// resource with the component's own types. Known functions answer sensibly (log, origin, WASI
/// output streams); the rest fail with "<name> is not available in tests". Versioned interfaces are
/// registered at version `version` (so that "@0.2.12" imports are served by "@0.2.6" definitions).
void define_stand_ins(component::Linker& linker, const component::Component& component, HostRecord& record,
                      const std::vector<std::string>& skip = {}, const std::string& version = "0.2.6");

}  // namespace tamso::wasm::testing
