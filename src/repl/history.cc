#include "repl/history.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "auth/posix_file.h"
#include "support/text.h"
#include "support/try.h"

namespace tamso::repl {

namespace {

constexpr std::string_view kHeader = "#V2";

Error errno_error(std::string_view action, const std::filesystem::path& path) {
  return Error(fmt::format("{} '{}': {}", action, text::utf8_lossy(path.string()), std::strerror(errno)));
}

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

Result<std::string> read_all(int fd, const std::filesystem::path& path) {
  std::string content;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return content;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error("cannot read", path));
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

int lock(int fd, int operation) {
  int result;
  while ((result = ::flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace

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
  if (text::trim_unicode(line).empty()) return false;
  if (!entries_.empty() && entries_.back() == line) return false;
  entries_.push_back(std::move(line));
  if (entries_.size() > kHistoryLimit) entries_.erase(entries_.begin());
  changed_ = true;
  return true;
}

Result<void> History::load(const std::filesystem::path& path) {
  auth::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno_error("cannot open", path));
  if (lock(fd.get(), LOCK_SH) != 0) return std::unexpected(errno_error("cannot lock", path));
  std::vector<std::string> entries = decode_history(TRY(read_all(fd.get(), path)));
  if (entries.size() > kHistoryLimit) entries.erase(entries.begin(), entries.end() - kHistoryLimit);
  entries_ = std::move(entries);
  changed_ = false;
  return {};
}

Result<void> History::save(const std::filesystem::path& path) {
  if (entries_.empty() || !changed_) return {};
  // Created owner-only; an existing file is locked before it is emptied.
  const mode_t previous = ::umask(077);
  auth::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  ::umask(previous);
  if (fd.get() < 0) return std::unexpected(errno_error("cannot open", path));
  if (lock(fd.get(), LOCK_EX) != 0) return std::unexpected(errno_error("cannot lock", path));
  if (::ftruncate(fd.get(), 0) != 0) return std::unexpected(errno_error("cannot truncate", path));
  if (const std::error_code written = auth::write_all(fd.get(), encode_history(entries_)); written) {
    return fail("cannot write '{}': {}", text::utf8_lossy(path.string()), written.message());
  }
  if (::fchmod(fd.get(), 0600) != 0) return std::unexpected(errno_error("cannot set the permissions of", path));
  changed_ = false;
  return {};
}

Result<void> create_history_file(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error) {
    return {};
  }
  const std::filesystem::path folder = path.parent_path();
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(errno_error("cannot create the folder", folder));
  }
  auth::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::unexpected(errno_error("cannot create", path));
  return {};
}

}  // namespace tamso::repl
