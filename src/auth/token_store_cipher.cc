/*
 * Seals and opens the store's bytes with AES-256-GCM under a key hashed from the key material. The
 * sealed form is one string: nonce, ciphertext, tag. Sealing fills it in place and opening cuts it
 * up by the same two size constants, so a change to the order or the sizes makes existing stores
 * unreadable.
 */
#include "auth/token_store_cipher.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include "auth/openssl_handles.h"

namespace tamso::auth {

namespace {

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* bytes_of(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

AuthErrorKind encryption_failed() {
  return AuthErrorKind::storage("encryption failed: " + ossl::take_error_text("cipher error"));
}

}  // namespace

std::array<unsigned char, 32> token_store_key(std::string_view key_material) {
  std::array<unsigned char, 32> key{};
  // Hashing turns material of any length into the 32 bytes that AES-256 takes. Nothing else
  // enters, so the same material gives the same key in every run.
  SHA256(bytes_of(key_material), key_material.size(), key.data());
  return key;
}

AuthResult<std::string> seal_token_store(std::string_view plaintext, std::string_view key_material) {
  auto key = token_store_key(key_material);
  std::string out(kTokenStoreNonceSize + plaintext.size() + kTokenStoreTagSize, '\0');
  unsigned char* nonce = bytes_of(out);
  // Every seal draws a new nonce, because GCM loses its protection when a nonce is used twice with
  // one key.
  if (RAND_bytes(nonce, int(kTokenStoreNonceSize)) != 1) return std::unexpected(encryption_failed());

  ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
  int length = 0, final_length = 0;
  unsigned char* body = nonce + kTokenStoreNonceSize;
  // The tag exists only after the final step, so it is fetched last and placed behind the
  // ciphertext, which in GCM is as long as the plaintext.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), body, &length, bytes_of(plaintext), int(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), body + length, &final_length) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTokenStoreTagSize), body + plaintext.size()) != 1)
    return std::unexpected(encryption_failed());
  return out;
}

AuthResult<std::string> open_token_store(std::string_view bytes, std::string_view key_material) {
  if (bytes.size() <= kTokenStoreNonceSize) return std::unexpected(AuthErrorKind::storage("ciphertext too short"));
  // The cipher reports any mismatch the same way, so that the failure tells an attacker nothing.
  auto failed = [] {
    ossl::clear_errors();
    return std::unexpected(AuthErrorKind::storage("decryption failed: aead error"));
  };
  // Without this test the unsigned subtraction for the body's length would wrap around.
  if (bytes.size() < kTokenStoreNonceSize + kTokenStoreTagSize) return failed();
  auto key = token_store_key(key_material);
  std::string_view nonce = bytes.substr(0, kTokenStoreNonceSize);
  std::string_view body = bytes.substr(kTokenStoreNonceSize, bytes.size() - kTokenStoreNonceSize - kTokenStoreTagSize);
  // Copied because the call that sets the tag takes a pointer to non-const data.
  std::string tag(bytes.substr(bytes.size() - kTokenStoreTagSize));

  std::string plaintext(body.size(), '\0');
  ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
  int length = 0, final_length = 0;
  // The tag must be set before the final step, which compares it. Until that succeeds the
  // decrypted bytes are unverified, so a failure returns none of them.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes_of(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), bytes_of(plaintext), &length, bytes_of(body), int(body.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTokenStoreTagSize), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), bytes_of(plaintext) + length, &final_length) != 1)
    return failed();
  return plaintext;
}

}  // namespace tamso::auth
