/*
 * Turns the host text of a URL into a typed Host with its serialised form. Host::parse picks the
 * route: brackets lead to the IPv6 parser, a non-special scheme to percent-encoding, and the rest
 * to percent-decoding, IDNA and then either the IPv4 parser or a domain. Addresses are parsed to
 * numbers and written out again, so different spellings of one address compare equal. The one
 * piece of shared state is the ICU processor, opened on first use.
 */
#include "web/host.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <unicode/uidna.h>

#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"
#include "web/percent_encoding.h"

namespace tamso::web {
namespace {

// The length is given because the set begins with a NUL, at which a plain C string would end.
constexpr std::string_view kForbiddenHost = std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17);

bool is_forbidden_host(unsigned char c) { return kForbiddenHost.find(static_cast<char>(c)) != std::string_view::npos; }

bool is_forbidden_domain(unsigned char c) { return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One part of an IPv4 address in decimal, octal ("0" prefix) or hexadecimal ("0x" prefix).
// Values beyond 2^32 are capped there: they fail the range check either way.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // A bare "0x" leaves no digits and counts as 0, while a lone "0" is too short for either prefix
  // and is read as decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : input) {
    const int digit = hex_digit(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    // The cap is 2^40, above the largest limit parse_ipv4 tests (2^32), so a capped number still
    // fails there. Even 2^40 * 16 + 15 fits in 64 bits, so a long run of digits cannot wrap round
    // to a small value.
    value = std::min<std::uint64_t>(value * radix + digit, std::uint64_t{1} << 40);
  }
  return value;
}

// Whether the last label is a number, which makes the whole host an IPv4 address.
bool ends_in_number(std::string_view input) {
  auto parts = text::split(input, '.');
  // One trailing dot is allowed: "1.2.3.4." is judged by its "4".
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // A label of digits counts even when it is no valid number: "09" fails as octal, yet "a.09" must
  // go to parse_ipv4 and be refused there, not pass as a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

// The UTS #46 processor is immutable once opened and may be shared between threads.
struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

const UIDNA* idna_processor() {
  // Opened once, on the first call. If ICU cannot open it, the null pointer is kept and later
  // calls see it too.
  static const std::unique_ptr<UIDNA, IdnaCloser> processor = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return processor.get();
}

// Errors of the hyphen and DNS length checks, which URLs do not apply.
constexpr std::uint32_t kIgnoredIdnaErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                             UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                             UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Plain ASCII can skip ICU, except for labels that already carry the "xn--" prefix in any letter
// case: those hold encoded text that has to be validated.
bool needs_idna(std::string_view domain) {
  for (const char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  for (const auto label : text::split(domain, '.')) {
    if (label.size() >= 4 && text::to_lower_ascii(label.substr(0, 4)) == "xn--") return true;
  }
  return false;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  if (!needs_idna(domain)) {
    // An empty name is refused on this path as well, matching the check for an empty ICU result
    // below.
    if (domain.empty()) return fail("invalid international domain name");
    return text::to_lower_ascii(domain);
  }
  const UIDNA* idna = idna_processor();
  if (idna == nullptr) return fail("invalid international domain name");
  // An estimate, not a bound: if the result did not fit, ICU would report a buffer overflow, which
  // U_FAILURE catches below.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  const auto length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                             static_cast<int32_t>(out.size()), &info, &status);
  // The length can be 0 without a fatal error, as for a name made only of soft hyphens, which the
  // mapping removes. The empty-label error is among those ignored, so the length is tested
  // separately.
  if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0 || length <= 0) {
    return fail("invalid international domain name");
  }
  out.resize(static_cast<std::size_t>(length));
  return out;
}

Result<Host> Host::parse(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail("invalid IPv6 address");
    const auto pieces = TRY(parse_ipv6(input.substr(1, input.size() - 2)));
    return Host(Kind::Ipv6, "[" + serialize_ipv6(pieces) + "]");
  }
  // Here '%' passes, so existing escapes are kept as written. Empty input gives an Opaque host,
  // not Kind::Empty.
  if (!special) {
    for (const char c : input) {
      if (is_forbidden_host(static_cast<unsigned char>(c))) return fail("invalid domain character");
    }
    return Host(Kind::Opaque, percent_encode(input, EncodeSet::C0Control));
  }
  if (input.empty()) return fail("empty host");
  const std::string domain = utf8::lossy(percent_decode(input));
  std::string ascii = TRY(domain_to_ascii(domain));
  // This check has to follow decoding and IDNA, since both can bring forth forbidden characters:
  // "a%2Fb" decodes to "a/b", and a full-width slash is mapped to "/".
  for (const char c : ascii) {
    if (is_forbidden_domain(static_cast<unsigned char>(c))) return fail("invalid domain character");
  }
  if (ends_in_number(ascii)) {
    const auto address = TRY(parse_ipv4(ascii));
    return Host(Kind::Ipv4, serialize_ipv4(address));
  }
  return Host(Kind::Domain, std::move(ascii));
}

Result<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = text::split(input, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("invalid IPv4 address");
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return fail("invalid IPv4 address");
    numbers.push_back(*number);
  }
  // Parts before the last stand for one byte each.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return fail("invalid IPv4 address");
  }
  // The last part fills the bytes the others leave. For "127.1" there are two numbers, so the
  // limit is 2^24 and the address is 1 + (127 << 24), or 127.0.0.1. A single number may use all 32
  // bits.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return fail("invalid IPv4 address");
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0, p = 0;
  std::optional<std::size_t> compress;
  // Reading past the end yields NUL, which is neither digit, colon nor dot, so the lookaheads
  // below need no bounds checks of their own.
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  const auto bad = [] { return fail("invalid IPv6 address"); };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return bad();
    p += 2;
    // The "::" takes up one piece itself, and `compress` marks the index after it, where the
    // pieces to be moved to the end begin.
    compress = ++piece;
  }
  while (p < input.size()) {
    // Keeps the writes to `address` in range and refuses a ninth piece.
    if (piece == 8) return bad();
    if (at(p) == ':') {
      if (compress) return bad();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && p < input.size() && hex_digit(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // A dotted IPv4 tail fills two pieces, so it can start at index 6 at the latest.
      if (length == 0 || piece > 6) return bad();
      // The digits were read as hexadecimal; step back and read them again as decimal.
      p -= length;
      int numbers_seen = 0;
      while (p < input.size()) {
        if (numbers_seen > 0) {
          if (at(p) != '.' || numbers_seen >= 4) return bad();
          ++p;
        }
        if (!is_digit(at(p))) return bad();
        int ipv4_piece = -1;
        while (is_digit(at(p))) {
          const int digit = at(p) - '0';
          // Refuses leading zeros: after a first digit 0, another digit such as in "01" is an
          // error.
          if (ipv4_piece == 0) return bad();
          ipv4_piece = ipv4_piece < 0 ? digit : ipv4_piece * 10 + digit;
          if (ipv4_piece > 255) return bad();
          ++p;
        }
        // Two decimal numbers share a piece: "1.2" gives 1 * 0x100 + 2 = 0x102. The index moves on
        // after the second and fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return bad();
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon may not end the address: "1:" fails, but "1::" goes on to the compression
      // branch.
      if (p >= input.size()) return bad();
    } else if (p < input.size()) {
      return bad();
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first. "1::2" has 2 at index 2, compress 2
    // and piece 3, so one swap puts it at index 7 and leaves zeros between.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return bad();
  }
  return address;
}

std::string serialize_ipv4(std::uint32_t address) {
  return fmt::format("{}.{}.{}.{}", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF);
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces is written as "::".
  std::size_t best_start = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // Starting from a length of 1 leaves a lone zero uncompressed, and the strict comparison keeps
    // the first of equal runs. With no such run best_start stays 8, which the output loop does not
    // reach.
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // After an earlier piece one colon is already written, so a second completes the "::"; at
      // the start both are needed.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    out += fmt::format("{:x}", pieces[i]);
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace tamso::web
