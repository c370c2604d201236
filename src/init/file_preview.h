#pragma once
// The short summary of a found OpenAPI file shown while the user chooses one.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tamso::init {

struct FilePreview {
  std::string path;                        ///< the path as the wizard lists it
  std::string title;                       ///< info.title
  std::string version;                     ///< info.version
  std::optional<std::string> description;  ///< info.description
  std::vector<std::string> paths;          ///< the path keys, ascending byte order
  std::size_t operation_count = 0;
  bool operator==(const FilePreview&) const = default;
};

}  // namespace tamso::init
