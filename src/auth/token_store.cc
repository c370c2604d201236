/*
 * Keeps all sessions in one sealed file that is read and replaced whole. Reading goes from file
 * bytes through key material and decryption to JSON; saving runs the other way and ends in a
 * rename. open_store does the shared reading and merely reports a store that cannot be decrypted:
 * load_token_store then deletes it, read_token_store returns an error and remove_token_store_entry
 * renames it. Updating and removing hold a lock file from read to write. Loading and saving take
 * no lock themselves, so a change to existing entries belongs in update_token_store.
 */
#include "auth/token_store.h"

#include <cstdlib>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "auth/json_reader.h"
#include "auth/posix_file.h"
#include "auth/token_store_cipher.h"
#include "auth/token_store_key_file.h"
#include "support/logger.h"
#include "support/os_error.h"
#include "support/temp_file.h"
#include "support/try.h"
#include "support/unique_fd.h"

namespace tamso::auth {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kConfigTarget = "tamso_auth::config";
constexpr std::string_view kStoreTarget = "tamso_auth::token::store";

std::optional<fs::path> home_directory() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return fs::path(home);
  // sysconf returns -1 when the system states no limit; 16384 bytes are used then.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? std::size_t(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry and then leaves `found` null, so both are
  // tested. The strings of the entry lie in `buffer`, so the path is copied out before that goes
  // away.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    return fs::path(found->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> platform_config_directory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty value is ignored and the home directory is used instead.
  if (xdg != nullptr && fs::path(xdg).is_absolute()) return fs::path(xdg);
  auto home = home_directory();
  if (!home) return std::nullopt;
  return *home / ".config";
}

std::string path_text(const fs::path& path) { return path.string(); }

// The lock is a separate file, so that the store itself can still be replaced by rename while
// the lock is held. flock() locks are released when the process ends, whatever its end.
class StoreLock {
 public:
  static AuthResult<StoreLock> acquire(const fs::path& store_path) {
    fs::path path = store_path;
    // Appends to the file name, so "auth.tok" gives "auth.tok.lock"; the /= operator would name a
    // file below it.
    path += ".lock";
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, which would
    // prolong the lock.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(AuthErrorKind::io(last_os_error()));
    // Waits without a time limit until the current holder lets go. A signal can interrupt the wait
    // with EINTR, which is no failure, so the call is repeated.
    while (::flock(fd.get(), LOCK_EX) != 0)
      if (errno != EINTR) return std::unexpected(AuthErrorKind::io(last_os_error()));
    return StoreLock(std::move(fd));
  }

 private:
  explicit StoreLock(UniqueFd fd) : fd_(std::move(fd)) {}
  // The lock belongs to this open file, so it lasts while the object holds the descriptor. The
  // lock file stays on disk afterwards: if it were deleted, one program could lock the old file
  // and another a new one of the same name.
  UniqueFd fd_;
};

AuthResult<void> create_parent_directories(const fs::path& path) {
  auto parent = path.parent_path();
  // A bare name such as "auth.tok" lies in the working directory, so there is nothing to create.
  if (parent.empty()) return {};
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return std::unexpected(AuthErrorKind::io(error));
  return {};
}

AuthErrorKind io_at(std::error_code code, const fs::path& path) {
  return AuthErrorKind::io_message(fmt::format("{} at path \"{}\"", os_error_text(code), path.string()));
}

// Steps 4 to 6 of a save: temporary file, mode, contents, flush, rename. The temporary file is
// removed on any failure, so the previous store stays as it was.
AuthResult<void> replace_file(const fs::path& path, std::string_view bytes) {
  // Created in the store's own directory, because a rename cannot cross file systems.
  auto created = TempFile::create_named(random_temp_names(directory_of(path)), 0600);
  if (!created) return std::unexpected(io_at(created.error().code, created.error().path));
  TempFile temp = std::move(*created);
  const fs::path temp_path = temp.path();
  // The mode given at creation is subject to the process's umask; fchmod sets exactly 0600.
  if (::fchmod(temp.fd(), 0600) != 0) return std::unexpected(AuthErrorKind::io(last_os_error()));
  // Flushed before the rename, so that a crash cannot leave an empty store behind the new name.
  if (auto error = temp.write(bytes)) return std::unexpected(io_at(error, temp_path));
  if (auto error = temp.replace(path)) return std::unexpected(AuthErrorKind::io(error));
  return {};
}

// All three members are required. parse_token_store passes the error on, so one bad entry makes
// the whole document fail.
Result<StoredEntry> parse_entry(const JsonDocument& document, const nlohmann::json& value) {
  auto reader = TRY(JsonObjectReader::of(document, value, "struct StoredEntry"));
  StoredEntry entry;
  entry.jwt = TRY(reader.required_string("jwt"));
  entry.jwks = TRY(reader.required_string("jwks"));
  std::string stored_at = TRY(reader.required_string("stored_at"));
  auto time = parse_rfc3339(stored_at);
  if (!time) return fail("invalid value for field `stored_at`: {}", time.error().message());
  entry.stored_at = *time;
  return entry;
}

}  // namespace

fs::path default_token_store_path() {
  auto directory = platform_config_directory();
  if (!directory) {
    log::warn(kConfigTarget, "platform config directory could not be determined; falling back to '.'");
    // The resulting path, "./tamso/auth.tok", depends on the working directory.
    directory = fs::path(".");
  }
  return *directory / "tamso" / "auth.tok";
}

fs::path token_store_path(const std::optional<std::string>& configured) {
  fs::path path = configured ? fs::path(*configured) : default_token_store_path();
  log::write(log::Level::Trace, kConfigTarget, {{"token_path", path_text(path)}}, "resolved token store path");
  return path;
}

AuthResult<std::string> serialize_token_store(const TokenStoreEntries& entries) {
  // The ordered type keeps insertion order: "version" is written before "tokens", and the entries
  // follow the map's sorted keys.
  nlohmann::ordered_json tokens = nlohmann::ordered_json::object();
  for (const auto& [key, entry] : entries)
    tokens[key] = {{"jwt", entry.jwt}, {"jwks", entry.jwks}, {"stored_at", format_rfc3339(entry.stored_at)}};
  nlohmann::ordered_json document = {{"version", 1}, {"tokens", std::move(tokens)}};
  try {
    // An indent of -1 leaves out all whitespace. The strict handler throws on text that is not
    // valid UTF-8, and the catch below turns that into a Storage error where other handlers would
    // alter or drop bytes.
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const std::exception& error) {
    return std::unexpected(AuthErrorKind::storage(std::string("failed to serialize token store: ") + error.what()));
  }
}

Result<TokenStoreEntries> parse_token_store(std::string_view json_text) {
  JsonDocument document = TRY(JsonDocument::parse(json_text));
  auto reader = TRY(JsonObjectReader::of(document, document.root(), "struct TokenStoreFile"));
  TRY(reader.required_u32("version"));  // required, its value unused
  const nlohmann::json* tokens = TRY(reader.member("tokens"));
  if (tokens == nullptr) return fail("missing field `tokens`");
  if (!tokens->is_object())
    return fail("invalid type for field `tokens`: {}, expected a map", describe_json(*tokens));
  TokenStoreEntries entries;
  for (const auto& [key, value] : tokens->items()) entries[key] = TRY(parse_entry(document, value));
  return entries;
}

namespace {

// A store as found on disk: its entries, none when there is no file, or the reason it could not
// be decrypted (the caller decides whether to delete it, keep it or move it aside).
struct OpenedStore {
  // An empty map is not the same as no value: it means that the file exists and holds no sessions.
  std::optional<TokenStoreEntries> entries;
  // When this is set `entries` has no value, just as for a missing file, so callers must test this
  // member first.
  std::optional<AuthErrorKind> undecryptable;
};

AuthResult<OpenedStore> open_store(const TokenStoreLocation& store) {
  const fs::path& path = store.path;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    log::write(log::Level::Trace, kStoreTarget, {{"path", path_text(path)}}, "token store file not found");
    // Returns before the key material is fetched, so a missing store needs no key.
    return OpenedStore{};
  }
  std::string sealed;
  if (auto error = read_file(path, sealed)) return std::unexpected(AuthErrorKind::io(error));
  std::string key_material = TRY(token_store_key_material(path, store.key_material));

  auto plaintext = open_token_store(sealed, key_material);
  // Returned as a success that carries the cause. As an error it would leave the callers through
  // TRY before they could decide what to do with the file.
  if (!plaintext) return OpenedStore{std::nullopt, plaintext.error()};
  auto entries = parse_token_store(*plaintext);
  // It opens but does not parse: it stays, and the message says how to get past it.
  if (!entries) {
    return std::unexpected(AuthErrorKind::storage(
        fmt::format("failed to parse token store '{}': {}. Run 'tamso-auth logout', or delete the file, to start "
                    "again without stored sessions",
                    path_text(path), entries.error().message())));
  }
  log::write(log::Level::Trace, kStoreTarget, {{"path", path_text(path)}, {"entries", std::to_string(entries->size())}},
             "loaded token store");
  return OpenedStore{std::move(*entries), std::nullopt};
}

AuthErrorKind undecryptable_error(const fs::path& path, const AuthErrorKind& cause) {
  return AuthErrorKind::storage(fmt::format("failed to decrypt token store at \"{}\" (key may have changed): {}",
                                            path.string(), cause.payload()));
}

}  // namespace

AuthResult<std::optional<TokenStoreEntries>> load_token_store(const TokenStoreLocation& store) {
  OpenedStore opened = TRY(open_store(store));
  if (opened.undecryptable) {
    log::write(log::Level::Debug, kStoreTarget,
               {{"path", path_text(store.path)}, {"error", opened.undecryptable->display()}},
               "failed to decrypt token store (key may have changed); deleting file");
    ::unlink(store.path.c_str());  // whether it worked does not matter: the store counts as empty
  }
  return std::move(opened.entries);
}

AuthResult<std::optional<TokenStoreEntries>> read_token_store(const TokenStoreLocation& store) {
  OpenedStore opened = TRY(open_store(store));
  if (opened.undecryptable) return std::unexpected(undecryptable_error(store.path, *opened.undecryptable));
  return std::move(opened.entries);
}

fs::path unreadable_store_path(const fs::path& store_path) {
  fs::path aside = store_path;
  aside += ".unreadable";
  return aside;
}

AuthResult<void> save_token_store(const TokenStoreLocation& store, const TokenStoreEntries& entries) {
  const fs::path& path = store.path;
  // Comes first because the temporary file, and the generated key when none is configured, lie in
  // the same directory as the store.
  TRY(create_parent_directories(path));
  std::string plaintext = TRY(serialize_token_store(entries));
  std::string key_material = TRY(token_store_key_material(path, store.key_material));
  std::string sealed = TRY(seal_token_store(plaintext, key_material));
  // The first step that touches the store path; a failure in serializing or sealing has left the
  // old store in place.
  TRY(replace_file(path, sealed));
  log::write(log::Level::Trace, kStoreTarget, {{"path", path_text(path)}, {"entries", std::to_string(entries.size())}},
             "saved token store");
  return {};
}

AuthResult<void> update_token_store(const TokenStoreLocation& store,
                                    const std::function<void(TokenStoreEntries&)>& change) {
  // The lock file lies beside the store, so the directory must exist before the lock can be taken.
  TRY(create_parent_directories(store.path));
  // Held until the function returns, and taken before loading. Otherwise two programs could both
  // load {A}, one save {A, B} and the other {A, C}, and B would be lost.
  StoreLock lock = TRY(StoreLock::acquire(store.path));
  auto loaded = TRY(load_token_store(store));
  TokenStoreEntries entries = loaded ? std::move(*loaded) : TokenStoreEntries();
  // Runs under the lock, so `change` must not update or remove entries of the same store: that
  // would open the lock file again and wait forever for the lock held here.
  change(entries);
  return save_token_store(store, entries);
}

AuthResult<StoreRemoval> remove_token_store_entry(const TokenStoreLocation& store, const std::string& key) {
  // No store, nothing to remove: the lock file is not created either.
  struct stat info {};
  if (::stat(store.path.c_str(), &info) != 0) return StoreRemoval{};
  StoreLock lock = TRY(StoreLock::acquire(store.path));
  OpenedStore opened = TRY(open_store(store));
  if (opened.undecryptable) {
    fs::path aside = unreadable_store_path(store.path);
    // rename replaces an existing target, so only the latest unreadable store is kept.
    if (::rename(store.path.c_str(), aside.c_str()) != 0) return std::unexpected(io_at(last_os_error(), store.path));
    log::write(log::Level::Debug, kStoreTarget, {{"path", path_text(store.path)}, {"moved_to", path_text(aside)}},
               "moved an undecryptable token store aside");
    return StoreRemoval{.moved_aside = std::move(aside)};
  }
  // Another program may have deleted the store between the first check and the lock, so its
  // absence is handled again.
  if (!opened.entries) return StoreRemoval{};
  StoreRemoval removal;
  // Stays false for an unknown key, and a store that still has entries is then not rewritten.
  removal.removed = opened.entries->erase(key) > 0;
  // A store that was already empty is deleted too, which gives `store_deleted` without `removed`.
  if (opened.entries->empty() && ::unlink(store.path.c_str()) == 0) {
    removal.store_deleted = true;
    return removal;
  }
  // A store that could not be deleted is emptied instead, so that the removed token is gone.
  if (removal.removed) TRY(save_token_store(store, *opened.entries));
  return removal;
}

}  // namespace tamso::auth
