/*
 * Collects the parts of a multipart body and serialises them into one string. add_form_data_part
 * only stores copies and checks nothing; write_form_data_part runs check_part on each part first,
 * and returns the first failure before any output is built.
 */
#include "verifier/form_data.h"

#include <fmt/format.h>

namespace tamso::verifier {

namespace {

// True when a line of `body` starts with the delimiter: a reader would take the part to end there.
bool has_delimiter_line(std::string_view body, std::string_view delimiter) {
  // Matches in the middle of a line are passed over and the search resumes one character later.
  // With the delimiter "--B", the body "a--B" is accepted, while "x\r\n--B1" is rejected: the
  // match at 3 follows a '\n', and a longer line that merely starts with the delimiter counts too.
  for (std::size_t at = body.find(delimiter); at != std::string_view::npos; at = body.find(delimiter, at + 1)) {
    if (at == 0 || body[at - 1] == '\n') return true;
  }
  return false;
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

Result<void> check_part(const BundlePart& part, std::string_view delimiter) {
  if (has_line_break(part.name) || has_line_break(part.content_type) ||
      (part.file_name && has_line_break(*part.file_name))) {
    return fail("The bundle part '{}' cannot be written: its name, file name or content type contains a line break",
                part.name);
  }
  if (has_delimiter_line(part.body, delimiter)) {
    return fail("The bundle part '{}'{} cannot be written: its content contains the boundary line '{}'", part.name,
                part.file_name ? fmt::format(" (file '{}')", *part.file_name) : "", delimiter);
  }
  return {};
}

}  // namespace

void add_form_data_part(std::vector<BundlePart>& parts, std::string_view name,
                        std::optional<std::string_view> file_name, std::string_view content_type,
                        std::string_view body) {
  parts.push_back({std::string(name), file_name ? std::optional<std::string>(*file_name) : std::nullopt,
                   std::string(content_type), std::string(body)});
}

Result<std::string> write_form_data_part(const std::vector<BundlePart>& parts, std::string_view boundary) {
  const std::string delimiter = fmt::format("--{}", boundary);
  // The 4 covers the "--" and CR LF of the closing line. The 128 added per part is an allowance
  // for the fixed header text, the delimiter and the file name; it only sizes the reservation, and
  // the string still grows if a part needs more.
  std::size_t size = delimiter.size() + 4;
  for (const auto& part : parts) {
    if (auto checked = check_part(part, delimiter); !checked) return std::unexpected(checked.error());
    size += part.body.size() + part.name.size() + part.content_type.size() + 128;
  }
  std::string out;
  out.reserve(size);
  for (const auto& part : parts) {
    out += delimiter + "\r\n";
    out += "Content-Type: " + part.content_type + "\r\n";
    out += "Content-Disposition: form-data; name=\"" + part.name + "\"";
    if (part.file_name) out += "; filename=\"" + *part.file_name + "\"";
    out += "\r\n\r\n";
    out += part.body;
    // This line break puts the next delimiter at the start of a line even when the body does not
    // end in one; multipart readers count it as part of the delimiter, not of the content.
    out += "\r\n";
  }
  out += delimiter + "--\r\n";
  return out;
}

}  // namespace tamso::verifier
