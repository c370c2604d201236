#pragma once
// Where the JSON and YAML forms go as they are written.

#include <functional>
#include <string_view>

namespace tamso::result_view {

/// Receives a rendering in pieces, in order; the pieces joined are the whole text.
using TextSink = std::function<void(std::string_view piece)>;

}  // namespace tamso::result_view
