#include "auth/token_store_key_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "auth/posix_file.h"
#include "support/os_error.h"
#include "support/temp_file.h"
#include "support/text.h"
#include "support/try.h"

namespace tamso::auth {

namespace {

bool is_key_material(std::string_view text) {
  return text.size() == kKeyMaterialLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

AuthErrorKind io_at(std::error_code code, const std::filesystem::path& path) {
  return AuthErrorKind::io_message(fmt::format("{} at path \"{}\"", os_error_text(code), path.string()));
}

// Reads an existing key file; nothing when there is none. A damaged one would fail every later run,
// so the message says which files to delete.
AuthResult<std::optional<std::string>> read_key_file(const std::filesystem::path& path,
                                                     const std::filesystem::path& store_path) {
  std::string content;
  if (auto error = read_file(path, content)) {
    if (error == std::errc::no_such_file_or_directory) return std::optional<std::string>();
    return std::unexpected(io_at(error, path));
  }
  std::string_view key = text::trim(content);
  if (!is_key_material(key))
    return std::unexpected(AuthErrorKind::storage(
        fmt::format("the token store key file \"{}\" does not hold {} letters and digits. Delete it and the token "
                    "store \"{}\" it locks, then log in again",
                    path.string(), kKeyMaterialLength, store_path.string())));
  return std::optional<std::string>(std::string(key));
}

// Writes a new key into a temporary file and gives it its name without replacing a file, so when
// two programs race, the first one's key stays and both use it.
AuthResult<void> create_key_file(const std::filesystem::path& path) {
  std::error_code dir_error;
  std::filesystem::create_directories(directory_of(path), dir_error);
  if (dir_error) return std::unexpected(AuthErrorKind::io(dir_error));
  auto material = random_alphanumeric(kKeyMaterialLength);
  if (!material) return std::unexpected(AuthErrorKind::unexpected(material.error().message()));

  auto created = TempFile::create_named(random_temp_names(directory_of(path)), 0600);
  if (!created) return std::unexpected(io_at(created.error().code, created.error().path));
  TempFile temp = std::move(*created);
  std::error_code error;
  if (::fchmod(temp.fd(), 0600) != 0) error = last_os_error();
  if (!error) error = temp.write(*material);
  if (!error) error = temp.link_new(path);
  // The temporary file goes with `temp`, also when another program's key won.
  if (error && error != std::errc::file_exists) return std::unexpected(io_at(error, path));
  return {};
}

}  // namespace

std::filesystem::path token_store_key_path(const std::filesystem::path& store_path) {
  auto path = store_path;
  path += ".key";
  return path;
}

AuthResult<std::string> token_store_key_material(const std::filesystem::path& store_path,
                                                 const std::optional<std::string>& configured) {
  if (configured) return *configured;
  auto path = token_store_key_path(store_path);
  auto existing = TRY(read_key_file(path, store_path));
  if (existing) return std::move(*existing);
  TRY(create_key_file(path));
  auto created = TRY(read_key_file(path, store_path));
  if (!created) return std::unexpected(io_at(std::make_error_code(std::errc::no_such_file_or_directory), path));
  return std::move(*created);
}

}  // namespace tamso::auth
