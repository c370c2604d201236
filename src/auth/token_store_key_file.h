#pragma once
// Where the token store's key material comes from. A configured value wins; otherwise every
// program of the user shares one random value kept in a file beside the store, created on first
// use, so that a store written by one program opens in all the others.

#include <filesystem>
#include <optional>
#include <string>

#include "auth/auth_error.h"

namespace tamso::auth {

/// Length of the key material: 64 letters and digits.
inline constexpr std::size_t kKeyMaterialLength = 64;

/// The key file that belongs to the store at `store_path`: the same path with ".key" appended.
std::filesystem::path token_store_key_path(const std::filesystem::path& store_path);

/// The key material for the store at `store_path`: `configured` when given, else the content of
/// the key file, which is created (mode 0600, 64 random letters and digits) when absent. Two
/// programs creating it at once end up with the same value. Io when the file cannot be read or
/// created; Storage when it does not hold 64 letters and digits.
AuthResult<std::string> token_store_key_material(const std::filesystem::path& store_path,
                                                 const std::optional<std::string>& configured);

}  // namespace tamso::auth
