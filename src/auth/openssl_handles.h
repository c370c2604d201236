#pragma once
// Owners for the OpenSSL handles used by token validation and the token store, and the text of
// OpenSSL's error queue.

#include <memory>
#include <string>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace tamso::auth::ossl {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* handle) const { Free(handle); }
};

using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Deleter<EVP_CIPHER_CTX_free>>;
using Bignum = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using EcdsaSig = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;

/// The reasons in OpenSSL's error queue of this thread, joined by "; ", and clears the queue.
/// `fallback` when the queue is empty.
std::string take_error_text(const char* fallback);

/// Empties this thread's error queue so that an expected failure leaves nothing behind.
void clear_errors();

}  // namespace tamso::auth::ossl
