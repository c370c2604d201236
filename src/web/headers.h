#pragma once
// HTTP header fields as sent and received: names and raw value bytes, in order, repeats kept.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamso::web {

/// One header field. The value is the raw bytes as received (surrounding blanks removed), which
/// need not be ASCII or UTF-8.
struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

/// Header fields in the order sent or received; a name may occur more than once.
using HeaderList = std::vector<Header>;

/// The first value of `name` (compared without regard to letter case).
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

/// Every value of `name` in order (compared without regard to letter case).
std::vector<std::string_view> find_headers(const HeaderList& headers, std::string_view name);

/// True when `name` is an HTTP token: one or more of the letters, digits and !#$%&'*+-.^_`|~.
bool is_valid_header_name(std::string_view name);

/// True when `value` holds no byte below 0x20 other than tab, and no 0x7F.
bool is_valid_header_value(std::string_view value);

/// True when `method` is an HTTP token (any letter case: "get" is an extension method).
bool is_valid_method(std::string_view method);

}  // namespace tamso::web
