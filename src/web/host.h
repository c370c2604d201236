#pragma once
// The host of a URL: a domain, an IPv4 or IPv6 address, an opaque host or the empty host.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/error.h"

namespace tamso::web {

/// A parsed host and its serialisation. Domains are ASCII (IDNA applied) and lower case.
class Host {
 public:
  enum class Kind { Domain, Ipv4, Ipv6, Opaque, Empty };

  /// Parses the host part of a URL. `special` selects the rules of http, https, ws, wss, ftp and
  /// file (domain-to-ASCII, IPv4 forms); other schemes get an opaque host. Failure texts:
  /// "invalid IPv6 address", "invalid IPv4 address", "invalid domain character",
  /// "invalid international domain name", "empty host".
  static Result<Host> parse(std::string_view input, bool special);

  /// The empty host of "file:///" URLs.
  static Host empty() { return Host(Kind::Empty, {}); }

  Kind kind() const { return kind_; }

  /// The serialisation: a domain or opaque host as is, dotted IPv4, bracketed compressed IPv6.
  const std::string& serialized() const { return text_; }

  bool operator==(const Host&) const = default;

 private:
  Host(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_ = Kind::Empty;
  std::string text_;
};

/// Parses an IPv4 address in any of the forms the URL Standard accepts ("0x7f.1", "2130706433").
Result<std::uint32_t> parse_ipv4(std::string_view input);

/// Parses the text between the brackets of an IPv6 host.
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);

/// "a.b.c.d".
std::string serialize_ipv4(std::uint32_t address);

/// Lower-case hexadecimal pieces with the first longest run of zero pieces compressed ("::"),
/// without brackets.
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces);

/// Domain to ASCII with UTS #46 processing (non-transitional, no hyphen or length checks).
/// ASCII input without "xn--" labels is only lower-cased.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace tamso::web
