/*
 * Takes a compact token apart: split_token cuts the text into views, and the other functions
 * decode one segment each. The views point into the caller's token, which must outlive them.
 * decode_payload does not look at the signature; that takes a separate verify_signature call.
 */
#include "auth/jwt/token.h"

#include "auth/jwt/base64url.h"
#include "support/try.h"

namespace tamso::auth::jwt {

namespace {

Result<std::string> decode_segment(std::string_view segment) {
  auto bytes = base64url_decode(segment);
  if (!bytes) return fail("Base64 error: {}", bytes.error().message());
  return std::move(*bytes);
}

Result<JsonDocument> parse_segment(std::string_view segment) {
  std::string bytes = TRY(decode_segment(segment));
  auto document = JsonDocument::parse(bytes);
  if (!document) return fail("JSON error: {}", document.error().message());
  return std::move(*document);
}

}  // namespace

Result<TokenSegments> split_token(std::string_view token) {
  auto first = token.find('.');
  if (first == std::string_view::npos) return fail("InvalidToken");
  auto second = token.find('.', first + 1);
  // A third dot is refused, so a token with more than three segments never passes as a longer
  // signature.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
    return fail("InvalidToken");
  // For "aa.bbb.cc" the dots are at 2 and 6: the payload is 3 characters from 3, and the signing
  // input is "aa.bbb".
  return TokenSegments{token.substr(0, first), token.substr(first + 1, second - first - 1),
                       token.substr(second + 1), token.substr(0, second)};
}

Result<Header> decode_header(const TokenSegments& segments) {
  JsonDocument document = TRY(parse_segment(segments.header));
  // The reader keeps pointers into document, so document must live until the fields are taken out.
  auto reader = JsonObjectReader::of(document, document.root(), "struct Header");
  if (!reader) return fail("JSON error: {}", reader.error().message());
  auto alg_name = reader->required_string("alg");
  if (!alg_name) return fail("JSON error: {}", alg_name.error().message());
  auto alg = algorithm_from_name(*alg_name);
  if (!alg) return fail("JSON error: unknown variant `{}`, expected one of {}", *alg_name, kAlgorithmNameList);
  auto kid = reader->optional_string("kid");
  if (!kid) return fail("JSON error: {}", kid.error().message());
  return Header{*alg, std::move(*kid)};
}

Result<JsonDocument> decode_payload(const TokenSegments& segments) { return parse_segment(segments.payload); }

Result<void> verify_signature(const TokenSegments& segments, Algorithm algorithm, const VerifyingKey& key) {
  // Only the signature is decoded; the signing input stays as received, because the signature
  // covers the encoded text.
  std::string signature = TRY(decode_segment(segments.signature));
  return key.verify(algorithm, segments.signing_input, signature);
}

}  // namespace tamso::auth::jwt
