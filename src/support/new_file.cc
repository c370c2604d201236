#include "support/new_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <memory>
#include <optional>
#include <utility>

#include "support/os_error.h"
#include "support/temp_file.h"
#include "support/try.h"
#include "support/unique_fd.h"

namespace tamso {

namespace {

constexpr mode_t kFileMode = 0666;

std::string host_name() {
  std::array<char, 256> buffer{};
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0 || buffer[0] == '\0') return "localhost";
  std::string name(buffer.data());
  for (char& c : name) {
    if (c == '/' || c == '.') c = '_';  // the name is a file name part; dots would make it ambiguous
  }
  return name;
}

const std::string& this_host() {
  static const std::string name = host_name();
  return name;
}

// ".<name>.<pid>-<n>.<host>.tmp": hidden, so readers that list the directory never see it, and
// telling which process of which host made it.
TempNamer hidden_names(const std::filesystem::path& directory, std::string_view name) {
  return [directory, name = std::string(name)]() -> std::optional<std::filesystem::path> {
    static std::atomic<unsigned> counter{0};
    return directory / fmt::format(".{}.{}-{}.{}.tmp", name, ::getpid(), counter++, this_host());
  };
}

// The process id in a temporary file name of this host made by hidden_names, 0 for any other name.
pid_t temp_owner(std::string_view file) {
  const std::string suffix = "." + this_host() + ".tmp";
  if (!file.starts_with('.') || !file.ends_with(suffix)) return 0;
  file.remove_suffix(suffix.size());
  const auto dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return 0;
  const std::string_view tag = file.substr(dot + 1);  // "<pid>-<n>"
  const auto dash = tag.find('-');
  if (dash == std::string_view::npos) return 0;
  pid_t pid = 0;
  unsigned serial = 0;
  const auto [pid_end, pid_error] = std::from_chars(tag.data(), tag.data() + dash, pid);
  const auto [serial_end, serial_error] = std::from_chars(tag.data() + dash + 1, tag.data() + tag.size(), serial);
  if (pid_error != std::errc() || pid_end != tag.data() + dash || serial_error != std::errc() ||
      serial_end != tag.data() + tag.size() || pid <= 0) {
    return 0;
  }
  return pid;
}

// Removes the temporary files that processes of this host killed while writing left behind.
void remove_stale_temps(const std::filesystem::path& directory) {
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const pid_t owner = temp_owner(entry->d_name);
    if (owner == 0 || owner == ::getpid()) continue;
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive, or not ours to judge
    ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
  }
}

// A file for `name` in `directory`: without a name where possible, so a process killed while
// writing leaves nothing, else under a hidden temporary name.
Result<TempFile> create_temp(const std::filesystem::path& directory, std::string_view name) {
  remove_stale_temps(directory);
  // An unnamed file gets its name through /proc.
  static const bool can_link = ::access("/proc/self/fd", X_OK) == 0;
  if (can_link) {
    auto anonymous = TempFile::create_unnamed(directory, kFileMode, hidden_names(directory, name));
    if (anonymous) return std::move(*anonymous);
    // Older kernels and some file systems (NFS, for one) have no unnamed files.
    const int code = anonymous.error().value();
    if (code != EOPNOTSUPP && code != EISDIR && code != EINVAL) {
      return fail_with(os_error(anonymous.error()), "Cannot create a file in '{}'", directory.string());
    }
  }
  auto named = TempFile::create_named(hidden_names(directory, name), kFileMode);
  if (!named) return fail_with(os_error(named.error().code), "Cannot create a file in '{}'", directory.string());
  return std::move(*named);
}

// A crash after the rename must not lose the new directory entry.
void sync_directory(const std::filesystem::path& directory) {
  const UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// Results may quote what the server said: private unless the folder's earlier files of the same
// kind (same name up to the first digit) were made readable by others, which the new one follows.
mode_t file_mode(const std::filesystem::path& directory, const std::string& name) {
  const std::string family = name.substr(0, name.find_first_of("0123456789"));
  std::optional<std::pair<std::string, mode_t>> newest;
  std::error_code error;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (!entry.starts_with(family) || entry.size() == family.size()) continue;
    struct stat info {};
    if (::stat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (!newest || entry > newest->first) newest.emplace(entry, info.st_mode & 0777);
  }
  return newest ? newest->second : 0600;
}

}  // namespace

Result<std::filesystem::path> write_new_file(const std::filesystem::path& directory, const NameForAttempt& name_for,
                                             std::string_view bytes, unsigned max_attempts) {
  const std::string first_name = name_for(0);
  TempFile temp = TRY(create_temp(directory, first_name));
  if (::fchmod(temp.fd(), file_mode(directory, first_name)) != 0) {
    return fail_with(os_error(errno), "Cannot set the permissions of '{}'", (directory / first_name).string());
  }
  const auto target = [&](unsigned attempt) { return (directory / name_for(attempt)).string(); };
  if (auto error = temp.write(bytes)) return fail_with(os_error(error), "Cannot write '{}'", target(0));

  for (unsigned attempt = 0; attempt < max_attempts; ++attempt) {
    const std::filesystem::path path = directory / name_for(attempt);
    const std::error_code error = temp.link_new(path);
    if (error == std::errc::file_exists) continue;
    if (error) return fail_with(os_error(error), "Cannot create '{}'", path.string());
    sync_directory(directory);
    return path;
  }
  return fail("Cannot create '{}': it and the {} further names for it already exist", target(0), max_attempts - 1);
}

Result<std::filesystem::path> replace_file(const std::filesystem::path& directory, const std::string& name,
                                           std::string_view bytes, FileAccess access) {
  const std::filesystem::path path = directory / name;
  TempFile temp = TRY(create_temp(directory, name));
  if (access == FileAccess::Private && ::fchmod(temp.fd(), file_mode(directory, name)) != 0) {
    return fail_with(os_error(errno), "Cannot set the permissions of '{}'", path.string());
  }
  if (auto error = temp.write(bytes)) return fail_with(os_error(error), "Cannot write '{}'", path.string());
  if (auto error = temp.replace(path)) return fail_with(os_error(error), "Cannot replace '{}'", path.string());
  sync_directory(directory);
  return path;
}

}  // namespace tamso
