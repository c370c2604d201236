#pragma once
// Host callbacks that answer the checks of core catalogue entries, the formats a program handles
// itself (tamso-verify's own test case format).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "models/data_value.h"
#include "web/media_type.h"

namespace tamso::plugin_manager {

/// A host callback: one value in, one value out.
using CoreCallback = std::function<models::DataValue(const models::DataValue&)>;

/// Reads a callback's answer as yes or no: Null and Error never; a Map, List, String or Bytes when
/// not empty; an Integer, UInteger or Double when it equals 0; a Boolean when true.
bool core_answer_is_yes(const models::DataValue& answer);

/// The callbacks by name. The catalogue asks "can_load_file" and "handle_content_type".
class CoreCallbacks {
 public:
  /// Keeps `callback` under `name`, dropping one registered earlier under the same name.
  void register_callback(std::string name, CoreCallback callback);

  /// The answer of the callback under `name`, or none when there is none.
  std::optional<models::DataValue> call(std::string_view name, const models::DataValue& argument) const;

  /// "can_load_file" with {"file_name": String, "ext": String, "file_header": Bytes}; no without it.
  bool can_load_file(std::string_view file_name, std::string_view extension,
                     std::span<const std::uint8_t> header) const;
  /// "can_load_file" with {"content_type": String (the media type's text), "file_header": Bytes}.
  bool can_load_contents(const web::MediaType& content_type, std::span<const std::uint8_t> contents) const;
  /// "handle_content_type" with the content type as a String.
  bool handles_content_type(std::string_view content_type) const;

 private:
  bool ask(std::string_view name, const models::DataValue& argument) const;

  std::unordered_map<std::string, CoreCallback> callbacks_;
};

}  // namespace tamso::plugin_manager
