/*
 * Builds a key from a JSON Web Key and checks signatures with it. from_jwk chooses a builder by
 * "kty"; the builders decode the key's members and give them to OpenSSL, while an oct key is kept
 * as plain bytes. verify first asks fits whether the algorithm belongs to the key's type and
 * curve, then computes an HMAC or lets OpenSSL check the public-key signature. The text of a
 * failed OpenSSL call comes from the thread's error queue, which is emptied as it is read.
 */
#include "auth/jwt/verifying_key.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include "auth/jwt/base64url.h"
#include "support/try.h"

namespace tamso::auth::jwt {

using nlohmann::json;

namespace {

// Gives the decoded bytes with any leading zeros kept, which ec_key needs for its length check.
Result<std::string> member_bytes(const json& jwk, const char* name) {
  auto found = jwk.find(name);
  if (found == jwk.end()) return fail("JSON error: missing field `{}`", name);
  if (!found->is_string()) return fail("JSON error: invalid type for field `{}`, expected a string", name);
  auto bytes = base64url_decode(found->get_ref<const std::string&>());
  if (!bytes) return fail("Base64 error: {}", bytes.error().message());
  return std::move(*bytes);
}

Result<std::string> member_text(const json& jwk, const char* name) {
  auto found = jwk.find(name);
  if (found == jwk.end()) return fail("JSON error: missing field `{}`", name);
  if (!found->is_string()) return fail("JSON error: invalid type for field `{}`, expected a string", name);
  return found->get<std::string>();
}

// The builder holds only pointers to big numbers and strings pushed into it until
// OSSL_PARAM_BLD_to_param copies them, so the caller must keep those values alive until this
// returns.
Result<ossl::Pkey> pkey_from_params(const char* type, OSSL_PARAM_BLD* builder) {
  ossl::Params params(OSSL_PARAM_BLD_to_param(builder));
  ossl::PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  EVP_PKEY* raw = nullptr;
  // The null checks come first so that neither a missing context nor missing parameters reach the
  // calls after them.
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return fail("Crypto error: {}", ossl::take_error_text("the key parameters were refused"));
  // raw is a new key owned by nobody until Pkey takes it here.
  return ossl::Pkey(raw);
}

Result<ossl::Pkey> rsa_key(const json& jwk) {
  std::string n = TRY(member_bytes(jwk, "n"));
  std::string e = TRY(member_bytes(jwk, "e"));
  // find_first_not_of also returns npos for a member that decodes to no bytes, so an empty modulus
  // is refused here too.
  if (n.find_first_not_of('\0') == std::string::npos) return fail("RSA key invalid: the modulus is zero");
  if (e.find_first_not_of('\0') == std::string::npos) return fail("RSA key invalid: the exponent is zero");
  // The bytes are read as an unsigned big-endian number, so leading zeros do not change the value:
  // 01 00 01 and 00 01 00 01 are both 65537.
  ossl::Bignum bn_n(BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()), int(n.size()), nullptr));
  ossl::Bignum bn_e(BN_bin2bn(reinterpret_cast<const unsigned char*>(e.data()), int(e.size()), nullptr));
  ossl::ParamBld builder(OSSL_PARAM_BLD_new());
  if (!bn_n || !bn_e || !builder || !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get()) ||
      !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get()))
    return fail("RSA key invalid: {}", ossl::take_error_text("the parameters could not be built"));
  // bn_n and bn_e are still in scope here, as the builder requires. The inner message keeps its
  // own prefix, giving "RSA key invalid: Crypto error: ...".
  auto key = pkey_from_params("RSA", builder.get());
  if (!key) return fail("RSA key invalid: {}", key.error().message());
  return std::move(*key);
}

Result<ossl::Pkey> ec_key(const json& jwk, const std::string& curve) {
  std::size_t size = 0;
  if (curve == "P-256") size = 32;
  else if (curve == "P-384") size = 48;
  else return fail("Crypto error: unsupported curve '{}'", curve);
  std::string x = TRY(member_bytes(jwk, "x"));
  std::string y = TRY(member_bytes(jwk, "y"));
  // The point has no separators, so each coordinate must fill its full width; a short x would pull
  // the first bytes of y into its place.
  if (x.size() != size || y.size() != size)
    return fail("Crypto error: the coordinates of a {} key must be {} bytes long", curve, size);
  // The leading 04 byte marks a point with both coordinates: 1 + 32 + 32 = 65 bytes for P-256, 97
  // for P-384.
  std::string point = "\x04" + x + y;  // uncompressed form
  ossl::ParamBld builder(OSSL_PARAM_BLD_new());
  // The length 0 for the group name makes OpenSSL measure the string itself.
  if (!builder ||
      !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve.c_str(), 0) ||
      !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()))
    return fail("Crypto error: {}", ossl::take_error_text("the parameters could not be built"));
  return pkey_from_params("EC", builder.get());
}

Result<ossl::Pkey> okp_key(const json& jwk, const std::string& curve) {
  int type = 0;
  if (curve == "Ed25519") type = EVP_PKEY_ED25519;
  else if (curve == "Ed448") type = EVP_PKEY_ED448;
  else return fail("Crypto error: unsupported curve '{}'", curve);
  std::string x = TRY(member_bytes(jwk, "x"));
  // These keys are plain bytes, with no parameters to build. OpenSSL refuses an x whose length
  // does not suit the curve.
  EVP_PKEY* raw = EVP_PKEY_new_raw_public_key(type, nullptr, reinterpret_cast<const unsigned char*>(x.data()),
                                              x.size());
  if (raw == nullptr) return fail("Crypto error: {}", ossl::take_error_text("the public key was refused"));
  return ossl::Pkey(raw);
}

const EVP_MD* digest_for(Algorithm algorithm) {
  switch (algorithm) {
    case Algorithm::HS256: case Algorithm::ES256: case Algorithm::RS256: case Algorithm::PS256:
      return EVP_sha256();
    case Algorithm::HS384: case Algorithm::ES384: case Algorithm::RS384: case Algorithm::PS384:
      return EVP_sha384();
    case Algorithm::HS512: case Algorithm::RS512: case Algorithm::PS512:
      return EVP_sha512();
    // EdDSA hashes inside the signature scheme, and OpenSSL expects a null digest for it.
    case Algorithm::EdDSA:
      return nullptr;
  }
  return nullptr;
}

// RS and PS algorithms share RSA keys and digests, so only this test tells verify which padding to
// use.
bool is_pss(Algorithm algorithm) {
  return algorithm == Algorithm::PS256 || algorithm == Algorithm::PS384 || algorithm == Algorithm::PS512;
}

// Tokens carry an ECDSA signature as r and s side by side; OpenSSL wants DER.
std::optional<std::string> ecdsa_raw_to_der(std::string_view raw, std::size_t coordinate) {
  // The halves have no length marks, so the total must be exact: 64 bytes for ES256, 96 for ES384.
  if (raw.size() != 2 * coordinate) return std::nullopt;
  auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  ossl::EcdsaSig sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(bytes, int(coordinate), nullptr);
  BIGNUM* s = BN_bin2bn(bytes + coordinate, int(coordinate), nullptr);
  // ECDSA_SIG_set0 takes over r and s only when it succeeds. On any failure they are still owned
  // here and are freed by hand; BN_free accepts null.
  if (!sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return std::nullopt;
  }
  // A null pointer makes i2d_ECDSA_SIG allocate the buffer, which must go back through
  // OPENSSL_free after the copy.
  unsigned char* der = nullptr;
  int length = i2d_ECDSA_SIG(sig.get(), &der);
  if (length <= 0) return std::nullopt;
  std::string out(reinterpret_cast<char*>(der), std::size_t(length));
  OPENSSL_free(der);
  return out;
}

}  // namespace

Result<VerifyingKey> VerifyingKey::from_jwk(const json& jwk) {
  if (!jwk.is_object()) return fail("JSON error: a key must be a map");
  std::string kty = TRY(member_text(jwk, "kty"));
  if (kty == "RSA") return VerifyingKey(Type::Rsa, TRY(rsa_key(jwk)), {}, {});
  if (kty == "EC") {
    std::string curve = TRY(member_text(jwk, "crv"));
    ossl::Pkey key = TRY(ec_key(jwk, curve));
    // The curve is stored because fits needs it to tell an ES256 key from an ES384 key.
    return VerifyingKey(Type::Ec, std::move(key), {}, curve);
  }
  if (kty == "OKP") {
    std::string curve = TRY(member_text(jwk, "crv"));
    ossl::Pkey key = TRY(okp_key(jwk, curve));
    return VerifyingKey(Type::Okp, std::move(key), {}, curve);
  }
  // An oct key has no OpenSSL handle; key_ stays null and verify must take the HMAC branch.
  if (kty == "oct") return VerifyingKey(Type::Oct, nullptr, TRY(member_bytes(jwk, "k")), {});
  return fail("JSON error: unknown variant `{}`, expected one of `EC`, `RSA`, `OKP`, `oct`", kty);
}

// verify branches on the key's type, not on the algorithm's family. Without this test an RSA key
// asked for HS256 would run an RSA check with SHA-256, and a P-256 key asked for ES384 would be
// given the wrong coordinate width.
bool VerifyingKey::fits(Algorithm algorithm) const {
  switch (algorithm) {
    case Algorithm::HS256: case Algorithm::HS384: case Algorithm::HS512:
      return type_ == Type::Oct;
    case Algorithm::RS256: case Algorithm::RS384: case Algorithm::RS512:
    case Algorithm::PS256: case Algorithm::PS384: case Algorithm::PS512:
      return type_ == Type::Rsa;
    case Algorithm::ES256:
      return type_ == Type::Ec && curve_ == "P-256";
    case Algorithm::ES384:
      return type_ == Type::Ec && curve_ == "P-384";
    case Algorithm::EdDSA:
      // Either curve will do, as the OpenSSL key itself knows whether it is Ed25519 or Ed448.
      return type_ == Type::Okp;
  }
  return false;
}

Result<void> VerifyingKey::verify(Algorithm algorithm, std::string_view message, std::string_view signature) const {
  if (!fits(algorithm)) return fail("InvalidAlgorithm");
  const EVP_MD* md = digest_for(algorithm);
  if (type_ == Type::Oct) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(md, secret_.data(), int(secret_.size()), reinterpret_cast<const unsigned char*>(message.data()),
             message.size(), mac, &length) == nullptr)
      return fail("Crypto error: {}", ossl::take_error_text("HMAC failed"));
    // The length is compared first, so the byte comparison stays within both buffers and a
    // shortened MAC is refused. CRYPTO_memcmp takes the same time wherever the bytes differ.
    if (length != signature.size() || CRYPTO_memcmp(mac, signature.data(), length) != 0)
      return fail("InvalidSignature");
    return {};
  }
  // Declared outside the block because signature becomes a view of it and is read again by
  // EVP_DigestVerify.
  std::string der;
  if (type_ == Type::Ec) {
    // fits lets only ES256 and ES384 through for an EC key, so anything but ES256 here means
    // 48-byte coordinates.
    auto converted = ecdsa_raw_to_der(signature, algorithm == Algorithm::ES256 ? 32 : 48);
    if (!converted) return fail("InvalidSignature");
    der = std::move(*converted);
    signature = der;
  }
  ossl::MdCtx ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;  // owned by ctx
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, md, nullptr, key_.get()) != 1)
    return fail("Crypto error: {}", ossl::take_error_text("verification could not start"));
  // OpenSSL uses PKCS #1 v1.5 padding for RSA by default, so only PSS needs setting up. The salt
  // must be as long as the digest: 32 bytes for PS256.
  if (is_pss(algorithm) && (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1 ||
                            EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) != 1))
    return fail("Crypto error: {}", ossl::take_error_text("PSS padding could not be set"));
  // The signature and the whole message go in one call, because Ed25519 and Ed448 cannot take the
  // message in pieces.
  int verified = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                  signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size());
  // Only 1 means valid. Zero and negative results, such as for a malformed signature, both end as
  // "InvalidSignature".
  if (verified != 1) {
    ossl::clear_errors();  // a wrong signature is an answer, not a fault
    return fail("InvalidSignature");
  }
  return {};
}

}  // namespace tamso::auth::jwt
