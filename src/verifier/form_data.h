#pragma once
// A multipart/form-data body built in memory, part by part.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"

namespace tamso::verifier {

/// One part of a multipart body.
struct BundlePart {
  std::string name;
  std::optional<std::string> file_name;
  std::string content_type;
  std::string body;
};

/// Appends a part with copies of the arguments; parts keep the order they were added in.
void add_form_data_part(std::vector<BundlePart>& parts, std::string_view name,
                        std::optional<std::string_view> file_name, std::string_view content_type,
                        std::string_view body);

/// The multipart body: per part "--BOUNDARY", Content-Type, Content-Disposition (with the file name
/// when there is one), a blank line, the body and CR LF; then "--BOUNDARY--" and CR LF. Names and
/// types are inserted as they are. Fails, instead of writing a body that would be read back cut
/// apart, when a part's body has a line starting with "--BOUNDARY" or a header value holds a line break.
Result<std::string> write_form_data_part(const std::vector<BundlePart>& parts, std::string_view boundary);

}  // namespace tamso::verifier
