#pragma once
// The encrypted token store "auth.tok": per tenant of the hosted service, the last signed token,
// the key set that validated it and when it was stored. Read and written whole; every write
// replaces the file atomically.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_error.h"
#include "auth/utc_time.h"

namespace tamso::auth {

/// One tenant's stored session.
struct StoredEntry {
  std::string jwt;   // the signed token as received
  std::string jwks;  // the key set document that validated it, as received
  UtcTime stored_at;

  bool operator==(const StoredEntry&) const = default;
};

/// Entries by tenant key (see tenant_key).
using TokenStoreEntries = std::map<std::string, StoredEntry>;

/// How a store is reached: its path and the key material that seals it (absent: the per-user
/// generated key kept beside the store).
struct TokenStoreLocation {
  std::filesystem::path path;
  std::optional<std::string> key_material;
};

/// The default store path: the platform configuration directory joined with "tamso/auth.tok".
/// The directory is XDG_CONFIG_HOME when absolute, else ".config" under the home directory (HOME
/// when not empty, else the user database), else "." with a warning.
std::filesystem::path default_token_store_path();

/// The configured path unchanged when present, else the default path; logs the path (TRACE).
std::filesystem::path token_store_path(const std::optional<std::string>& configured);

/// The entries of the store, or nothing when there is no file or the file could not be opened
/// (it is then deleted: other key material or a damaged file). Io when the file cannot be read;
/// Storage when the opened document is not a valid store (the file stays).
AuthResult<std::optional<TokenStoreEntries>> load_token_store(const TokenStoreLocation& store);

/// The entries of the store, or nothing when there is no file. Unlike load_token_store it never
/// deletes anything: a store that cannot be decrypted is the Storage error "failed to decrypt
/// token store at \"PATH\" (key may have changed): ...".
AuthResult<std::optional<TokenStoreEntries>> read_token_store(const TokenStoreLocation& store);

/// Where remove_token_store_entry moves a store it cannot decrypt: the path with ".unreadable" added.
std::filesystem::path unreadable_store_path(const std::filesystem::path& store_path);

/// What remove_token_store_entry did.
struct StoreRemoval {
  bool removed = false;        ///< an entry for the key was there and is gone
  bool store_deleted = false;  ///< the store held no other entry and was deleted
  /// Set when the store could not be decrypted: it was moved here (nothing else changed).
  std::optional<std::filesystem::path> moved_aside;
};

/// Removes the entry of `key` while holding the store's lock file: the store is deleted when no
/// entry remains, else saved. A store that cannot be decrypted is moved aside, not deleted. A
/// missing store is left missing (no lock file is made for it).
AuthResult<StoreRemoval> remove_token_store_entry(const TokenStoreLocation& store, const std::string& key);

/// Writes all `entries` as the new store, creating missing directories. The sealed bytes go to a
/// temporary file beside the store (mode 0600), flushed, then renamed onto the store path, so
/// readers see the old or the new store, never a partial one.
AuthResult<void> save_token_store(const TokenStoreLocation& store, const TokenStoreEntries& entries);

/// Loads, changes and saves the store while holding the store's lock file, so that programs
/// updating the store at the same time do not lose each other's entries. A store that does not
/// exist (or was discarded) starts empty.
AuthResult<void> update_token_store(const TokenStoreLocation& store,
                                    const std::function<void(TokenStoreEntries&)>& change);

/// The plaintext document: {"version":1,"tokens":{...}} without whitespace.
AuthResult<std::string> serialize_token_store(const TokenStoreEntries& entries);

/// Reads a plaintext document; the message is the reader's ("missing field `version`").
Result<TokenStoreEntries> parse_token_store(std::string_view json_text);

}  // namespace tamso::auth
