#include "auth/token_fixture.h"

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>

#include "auth/jwt/base64url.h"

namespace tamso::auth::testing {

using nlohmann::json;
using jwt::Algorithm;

namespace {

std::string b64(const std::string& bytes) { return jwt::base64url_encode(bytes); }

std::string bn_param(EVP_PKEY* key, const char* name, int pad = 0) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) throw std::runtime_error("missing key parameter");
  std::string out(pad > 0 ? std::size_t(pad) : std::size_t(BN_num_bytes(bn)), '\0');
  BN_bn2binpad(bn, reinterpret_cast<unsigned char*>(out.data()), int(out.size()));
  BN_free(bn);
  return out;
}

std::shared_ptr<EVP_PKEY> generate(Algorithm alg) {
  EVP_PKEY* key = nullptr;
  switch (alg) {
    case Algorithm::ES256: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); break;
    case Algorithm::ES384: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"); break;
    case Algorithm::EdDSA: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); break;
    default: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048)); break;
  }
  if (key == nullptr) throw std::runtime_error("key generation failed");
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

bool is_rsa(Algorithm alg) { return alg >= Algorithm::RS256 && alg <= Algorithm::PS512; }
bool is_hmac(Algorithm alg) { return alg <= Algorithm::HS512; }

const EVP_MD* digest(Algorithm alg) {
  switch (alg) {
    case Algorithm::HS256: case Algorithm::ES256: case Algorithm::RS256: case Algorithm::PS256: return EVP_sha256();
    case Algorithm::HS384: case Algorithm::ES384: case Algorithm::RS384: case Algorithm::PS384: return EVP_sha384();
    case Algorithm::HS512: case Algorithm::RS512: case Algorithm::PS512: return EVP_sha512();
    case Algorithm::EdDSA: return nullptr;
  }
  return nullptr;
}

}  // namespace

TestKey TestKey::make(Algorithm alg, std::string kid) {
  if (is_hmac(alg)) return TestKey(alg, std::move(kid), nullptr, "a shared secret for tests only");
  if (is_rsa(alg)) {
    static std::mutex mutex;
    static std::shared_ptr<EVP_PKEY> rsa;
    std::lock_guard lock(mutex);
    if (!rsa) rsa = generate(alg);
    return TestKey(alg, std::move(kid), rsa, {});
  }
  return TestKey(alg, std::move(kid), generate(alg), {});
}

json TestKey::jwk() const {
  json jwk = {{"kid", kid_}, {"alg", jwt::algorithm_name(alg_)}};
  if (is_hmac(alg_)) {
    jwk["kty"] = "oct";
    jwk["k"] = b64(secret_);
  } else if (is_rsa(alg_)) {
    jwk["kty"] = "RSA";
    jwk["n"] = b64(bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_N));
    jwk["e"] = b64(bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_E));
  } else if (alg_ == Algorithm::EdDSA) {
    std::string raw(32, '\0');
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
    jwk["kty"] = "OKP";
    jwk["crv"] = "Ed25519";
    jwk["x"] = b64(raw);
  } else {
    int size = alg_ == Algorithm::ES256 ? 32 : 48;
    jwk["kty"] = "EC";
    jwk["crv"] = alg_ == Algorithm::ES256 ? "P-256" : "P-384";
    jwk["x"] = b64(bn_param(key_.get(), OSSL_PKEY_PARAM_EC_PUB_X, size));
    jwk["y"] = b64(bn_param(key_.get(), OSSL_PKEY_PARAM_EC_PUB_Y, size));
  }
  return jwk;
}

std::string TestKey::signature_of(const std::string& input) const {
  auto* data = reinterpret_cast<const unsigned char*>(input.data());
  if (is_hmac(alg_)) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(digest(alg_), secret_.data(), int(secret_.size()), data, input.size(), mac, &length);
    return std::string(reinterpret_cast<char*>(mac), length);
  }
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_PKEY_CTX* pctx = nullptr;
  EVP_DigestSignInit(ctx, &pctx, digest(alg_), nullptr, key_.get());
  if (alg_ >= Algorithm::PS256 && alg_ <= Algorithm::PS512) {
    EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING);
    EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST);
  }
  std::size_t length = 0;
  EVP_DigestSign(ctx, nullptr, &length, data, input.size());
  std::string signature(length, '\0');
  EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length, data, input.size());
  signature.resize(length);
  EVP_MD_CTX_free(ctx);
  if (alg_ == Algorithm::ES256 || alg_ == Algorithm::ES384) {
    // DER to the r || s form that tokens carry.
    int size = alg_ == Algorithm::ES256 ? 32 : 48;
    const auto* der = reinterpret_cast<const unsigned char*>(signature.data());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &der, long(signature.size()));
    std::string raw(std::size_t(2 * size), '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), reinterpret_cast<unsigned char*>(raw.data()), size);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), reinterpret_cast<unsigned char*>(raw.data()) + size, size);
    ECDSA_SIG_free(sig);
    return raw;
  }
  return signature;
}

std::string TestKey::sign(const json& claims, const json& header) const {
  json full_header = {{"typ", "JWT"}, {"alg", jwt::algorithm_name(alg_)}, {"kid", kid_}};
  for (const auto& [name, value] : header.items()) {
    if (value.is_null()) full_header.erase(name);
    else full_header[name] = value;
  }
  std::string input = segment(full_header) + "." + segment(claims);
  return input + "." + b64(signature_of(input));
}

json valid_claims(std::int64_t exp) {
  return {{"aud", "api-clients"}, {"iss", "https://tenant.example"}, {"sub", "user-1"},
          {"name", "Ada Lovelace"}, {"email", "ada@example.com"}, {"iat", exp - 3600},
          {"exp", exp}, {"jwks_uri", "https://tenant.example/.well-known/jwks.json"}};
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string jwks_of(std::initializer_list<json> keys) {
  json list = json::array();
  for (const auto& key : keys) list.push_back(key);
  return json{{"keys", list}}.dump();
}

std::string segment(const json& value) { return b64(value.dump()); }

}  // namespace tamso::auth::testing
