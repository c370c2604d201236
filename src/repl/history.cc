/*
 * Keeps a bounded list of entered lines and moves it between memory and a file that other
 * processes may be using. load and save both open the file through open_regular and then take the
 * lock; load passes what read_tail returns to decode_history, and save writes the text of
 * encode_history. Two flags link the calls: changed_ spares a save when nothing was added, and
 * unread_ stops a save after a load that could not get the lock.
 */
#include "repl/history.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/files.h"
#include "support/logger.h"
#include "support/text.h"
#include "support/try.h"
#include "support/unique_fd.h"
#include "support/utf8.h"

namespace tamso::repl {

namespace {

// Marks a file whose entries are escaped; decode_history takes the lines of a file without it
// literally.
constexpr std::string_view kHeader = "#V2";
constexpr std::string_view kTarget = "tamso_repl";
// How long a lock held by another process is waited for.
constexpr auto kLockWait = std::chrono::milliseconds(500);

Error errno_error(std::string_view action, const std::filesystem::path& path) {
  return Error(fmt::format("{} '{}': {}", action, utf8::lossy(path.string()), std::strerror(errno)));
}

// Undoes the escaping of encode_history from left to right, taking a double backslash as one unit:
// the characters a\\nb become a\nb with a real backslash and the letter n, not a line feed. A
// backslash before another character, or at the end, stays as it is.
std::string unescape(std::string_view line) {
  std::string entry;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      if (line[i + 1] == '\\') {
        entry += '\\';
        ++i;
        continue;
      }
      if (line[i + 1] == 'n') {
        entry += '\n';
        ++i;
        continue;
      }
    }
    entry += line[i];
  }
  return entry;
}

// At most the last `limit` bytes of the file, from the start of a line: the first line (the header)
// and the newest whole lines that fit.
Result<std::string> read_tail(int fd, const std::filesystem::path& path, std::size_t limit) {
  std::string content;
  char buffer[8192];
  const auto read_into = [&](std::size_t most) -> Result<void> {
    while (most > 0) {
      const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, most));
      if (n == 0) return {};
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno_error("cannot read", path));
      }
      content.append(buffer, static_cast<std::size_t>(n));
      most -= static_cast<std::size_t>(n);
    }
    return {};
  };
  struct stat file {};
  if (::fstat(fd, &file) != 0) return std::unexpected(errno_error("cannot read", path));
  const auto size = static_cast<std::size_t>(file.st_size);
  if (size <= limit) {
    TRY(read_into(size + 1));
    return content;
  }
  TRY(read_into(kHeader.size() + 1));
  // Without the header the kept text must start with a plain line, so that decode_history does not
  // unescape it.
  if (content != std::string(kHeader) + '\n') content.clear();
  const std::size_t header = content.size();
  if (::lseek(fd, static_cast<off_t>(size - limit), SEEK_SET) < 0) return std::unexpected(errno_error("cannot read", path));
  TRY(read_into(limit));
  // The first line read is most likely cut.
  const std::size_t line_end = content.find('\n', header);
  // With "#V2\n" kept and "lo\nls\n" read, header is 4 and line_end 6, so three bytes go and
  // "#V2\nls\n" remains. When no line feed was read, the whole tail goes.
  content.erase(header, line_end == std::string::npos ? std::string::npos : line_end + 1 - header);
  return content;
}

// Takes the lock, waiting a little for a holder to let go: false when it is still held then.
Result<bool> lock(int fd, int operation, const std::filesystem::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  // LOCK_NB makes flock return at once, so the wait is a poll every 20 ms until the deadline; an
  // interrupted call is retried in the same way.
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return std::unexpected(errno_error("cannot lock", path));
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Opens without following a symbolic link and without waiting (a FIFO would block), and takes
// nothing but a regular file.
Result<UniqueFd> open_regular(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode));
  if (fd.get() < 0) {
    if (errno == ELOOP) return fail("'{}' is a symbolic link, which is not followed", utf8::lossy(path.string()));
    // A FIFO that nobody reads refuses a writer that does not wait.
    if (errno == ENXIO) return fail("'{}' is not a regular file", utf8::lossy(path.string()));
    return std::unexpected(errno_error("cannot open", path));
  }
  struct stat file {};
  // Asked of the open descriptor rather than the path, so the answer is about the very file that
  // will be used.
  if (::fstat(fd.get(), &file) != 0) return std::unexpected(errno_error("cannot open", path));
  if (!S_ISREG(file.st_mode)) return fail("'{}' is not a regular file", utf8::lossy(path.string()));
  return fd;
}

void warn_locked(const std::filesystem::path& path, std::string_view what) {
  log::warn(kTarget, "History file '{}' is locked by another process; it is not {}", utf8::lossy(path.string()),
            what);
}

}  // namespace

// Each entry takes exactly one line, since a line feed within it becomes a backslash and n;
// backslashes are doubled so that the two stay distinguishable.
std::string encode_history(const std::vector<std::string>& entries) {
  std::string text(kHeader);
  text += '\n';
  for (const std::string& entry : entries) {
    for (char c : entry) {
      if (c == '\\') {
        text += "\\\\";
      } else if (c == '\n') {
        text += "\\n";
      } else {
        text += c;
      }
    }
    text += '\n';
  }
  return text;
}

std::vector<std::string> decode_history(std::string_view text) {
  std::vector<std::string> entries;
  std::vector<std::string_view> lines = text::split(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // the last line's own line feed
  const bool escaped = !lines.empty() && lines.front() == kHeader;
  for (std::size_t i = escaped ? 1 : 0; i < lines.size(); ++i) {
    entries.push_back(escaped ? unescape(lines[i]) : std::string(lines[i]));
  }
  return entries;
}

std::filesystem::path history_path(const std::filesystem::path& home) { return home / ".tamso" / "repl.history"; }

std::optional<std::filesystem::path> home_directory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return std::filesystem::path(home);
  const passwd* entry = ::getpwuid(::getuid());
  if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] == '\0') return std::nullopt;
  return std::filesystem::path(entry->pw_dir);
}

bool History::add(std::string line) {
  // Trimming only decides whether the line is blank; it is stored with its spaces.
  if (text::trim_unicode(line).empty()) return false;
  // Only the newest entry is compared: ls, ls, pwd, ls is kept as ls, pwd, ls.
  if (!entries_.empty() && entries_.back() == line) return false;
  entries_.push_back(std::move(line));
  if (entries_.size() > kHistoryLimit) entries_.erase(entries_.begin());
  changed_ = true;
  return true;
}

Result<void> History::load(const std::filesystem::path& path) {
  UniqueFd fd = TRY(open_regular(path, O_RDONLY));
  if (!TRY(lock(fd.get(), LOCK_SH, path))) {
    warn_locked(path, "read");
    // The entries in memory stay as they are, and the flag keeps save from replacing contents that
    // were not loaded.
    unread_ = true;
    return {};
  }
  std::vector<std::string> entries = decode_history(TRY(read_tail(fd.get(), path, kHistoryByteLimit)));
  if (entries.size() > kHistoryLimit) entries.erase(entries.begin(), entries.end() - kHistoryLimit);
  entries_ = std::move(entries);
  changed_ = false;
  unread_ = false;
  return {};
}

Result<void> History::save(const std::filesystem::path& path) {
  if (entries_.empty() || !changed_) return {};
  if (unread_) {
    // Written now, the file would lose every entry it held.
    log::warn(kTarget, "History file '{}' could not be read, so it is not written", utf8::lossy(path.string()));
    return {};
  }
  // Created owner-only; an existing file is locked before it is emptied.
  const mode_t previous = ::umask(077);
  // No O_TRUNC here: the file may be emptied only once the lock is held. The result is kept in
  // opened so that the umask, which applies to the whole process, is restored before TRY can
  // return.
  auto opened = open_regular(path, O_WRONLY | O_CREAT, 0600);
  ::umask(previous);
  UniqueFd fd = TRY(std::move(opened));
  if (!TRY(lock(fd.get(), LOCK_EX, path))) {
    warn_locked(path, "written");
    return {};
  }
  if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(errno_error("cannot truncate", path));
  if (const std::error_code written = write_all(fd.get(), encode_history(entries_)); written) {
    return fail("cannot write '{}': {}", utf8::lossy(path.string()), written.message());
  }
  // The mode given to open applies only to a new file; this sets it on an existing one.
  if (::fchmod(fd.get(), 0600) != 0) return std::unexpected(errno_error("cannot set the permissions of", path));
  // Cleared only after a full write, so an earlier return leaves the entries due for the next
  // save.
  changed_ = false;
  return {};
}

Result<void> create_history_file(const std::filesystem::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a dangling one counts as present and is left alone.
  // If the status cannot be read, the steps below still run and report their own errors.
  if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error) {
    return {};
  }
  const std::filesystem::path folder = path.parent_path();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(errno_error("cannot create the folder", folder));
  }
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (fd.get() < 0) return std::unexpected(errno_error("cannot create", path));
  return {};
}

}  // namespace tamso::repl
