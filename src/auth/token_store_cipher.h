#pragma once
// The sealing of the token store: AES-256-GCM under the SHA-256 digest of the key material, a
// fresh 12-byte nonce per write, no associated data. File layout: nonce, ciphertext, 16-byte tag.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "auth/auth_error.h"

namespace tamso::auth {

inline constexpr std::size_t kTokenStoreNonceSize = 12;
inline constexpr std::size_t kTokenStoreTagSize = 16;

/// The 256-bit key: the SHA-256 digest of the key material's bytes, nothing added.
std::array<unsigned char, 32> token_store_key(std::string_view key_material);

/// Nonce, ciphertext and tag of `plaintext`; Storage "encryption failed: ..." on a cipher failure.
AuthResult<std::string> seal_token_store(std::string_view plaintext, std::string_view key_material);

/// The plaintext of sealed `bytes`; Storage "ciphertext too short" for 12 bytes or fewer,
/// Storage "decryption failed: ..." when the tag does not verify.
AuthResult<std::string> open_token_store(std::string_view bytes, std::string_view key_material);

}  // namespace tamso::auth
