#include "verifier/new_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "support/try.h"

namespace tamso::verifier {

namespace {

constexpr mode_t kFileMode = 0666;

Error os_error(int code) { return Error(fmt::format("{} (os error {})", std::strerror(code), code)); }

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
std::filesystem::path temp_path(const std::filesystem::path& directory, std::string_view name) {
  static std::atomic<unsigned> counter{0};
  return directory / fmt::format(".{}.{}-{}.{}.tmp", name, ::getpid(), counter++, this_host());
}

// The process id in a temporary file name of this host made by temp_path, 0 for any other name.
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

// A written file before it has its name: without a name (path empty) or under a temporary one.
// Closes the descriptor and removes a named temporary unless the file was handed on.
class TempFile {
 public:
  TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  TempFile(TempFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  static Result<TempFile> create(const std::filesystem::path& directory, std::string_view name) {
    remove_stale_temps(directory);
    // An unnamed file gets its name through /proc (linking by descriptor alone needs privileges).
    static const bool can_link = ::access("/proc/self/fd", X_OK) == 0;
    if (can_link) {
      const int anonymous = ::open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode);
      if (anonymous >= 0) return TempFile(anonymous, {});
      // Older kernels and some file systems (NFS, for one) have no unnamed files.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return fail_with(os_error(errno), "Cannot create a file in '{}'", directory.string());
      }
    }
    for (;;) {
      const auto path = temp_path(directory, name);
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
      if (fd >= 0) return TempFile(fd, path);
      if (errno != EEXIST) return fail_with(os_error(errno), "Cannot create a file in '{}'", directory.string());
    }
  }

  // Writes, flushes to disk and closes a named file (a failure to close can be a lost write on
  // some file systems); an unnamed one stays open until it is linked.
  Result<void> write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(os_error(errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::fsync(fd_) != 0) return std::unexpected(os_error(errno));
    if (path_.empty()) return {};
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return std::unexpected(os_error(errno));
    return {};
  }

  // Gives the file the name `to` unless a file holds it already (then EEXIST); 0 or an errno.
  int link_new(const std::filesystem::path& to) {
    if (path_.empty()) {
      const std::string self = fmt::format("/proc/self/fd/{}", fd_);
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
      return 0;
    }
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      path_.clear();
      return 0;
    }
    // File systems without that kind of rename get a hard link and an unlink, which refuse a
    // taken name the same way.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(path_.c_str(), to.c_str()) != 0) return errno;
    ::unlink(path_.c_str());
    path_.clear();
    return 0;
  }

  // Gives the file the name `to`, replacing a file of that name; 0 or an errno. An unnamed file
  // gets a temporary name first: linking cannot replace.
  int replace(const std::filesystem::path& directory, const std::filesystem::path& to) {
    if (path_.empty()) {
      for (;;) {
        const auto named = temp_path(directory, to.filename().string());
        const int code = link_new(named);
        if (code == EEXIST) continue;
        if (code != 0) return code;
        path_ = named;
        break;
      }
    }
    if (::rename(path_.c_str(), to.c_str()) != 0) return errno;
    path_.clear();
    return 0;
  }

  /// The open file, valid until `write` closes a named one.
  int fd() const { return fd_; }

 private:
  int fd_;
  std::filesystem::path path_;
};

// A crash after the rename must not lose the new directory entry.
void sync_directory(const std::filesystem::path& directory) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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
  TempFile temp = TRY(TempFile::create(directory, first_name));
  if (::fchmod(temp.fd(), file_mode(directory, first_name)) != 0) {
    return fail_with(os_error(errno), "Cannot set the permissions of '{}'", (directory / first_name).string());
  }
  const auto target = [&](unsigned attempt) { return (directory / name_for(attempt)).string(); };
  if (auto written = temp.write(bytes); !written) return fail_with(written.error(), "Cannot write '{}'", target(0));

  for (unsigned attempt = 0; attempt < max_attempts; ++attempt) {
    const std::filesystem::path path = directory / name_for(attempt);
    const int code = temp.link_new(path);
    if (code == EEXIST) continue;
    if (code != 0) return fail_with(os_error(code), "Cannot create '{}'", path.string());
    sync_directory(directory);
    return path;
  }
  return fail("Cannot create '{}': it and the {} further names for it already exist", target(0), max_attempts - 1);
}

Result<std::filesystem::path> replace_file(const std::filesystem::path& directory, const std::string& name,
                                           std::string_view bytes, FileAccess access) {
  const std::filesystem::path path = directory / name;
  TempFile temp = TRY(TempFile::create(directory, name));
  if (access == FileAccess::Private && ::fchmod(temp.fd(), file_mode(directory, name)) != 0) {
    return fail_with(os_error(errno), "Cannot set the permissions of '{}'", path.string());
  }
  if (auto written = temp.write(bytes); !written) return fail_with(written.error(), "Cannot write '{}'", path.string());
  if (const int code = temp.replace(directory, path); code != 0) {
    return fail_with(os_error(code), "Cannot replace '{}'", path.string());
  }
  sync_directory(directory);
  return path;
}

}  // namespace tamso::verifier
