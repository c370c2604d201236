/*
 * Walks a guest path one component at a time, starting at a base directory and keeping an open
 * descriptor for each directory entered. Components wait in a queue; a link's target is split and
 * put at its front, so links and plain names go through the same checks. The stack of descriptors
 * gives the current directory, and ".." pops it, which fails at the base. The answer is a
 * directory and one name for the caller to act on.
 */
#include "wasm/wasi/sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <deque>
#include <vector>

namespace tamso::wasm::wasi {

namespace {

// Linux's own limit on links followed in one lookup.
constexpr int kMaxLinks = 40;

// Empty components are dropped, so "a//b/" queues "a" and "b".
void push_front_components(std::deque<std::string>& pending, std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

// readlinkat cuts a long target without an error, so a completely filled buffer counts as cut and
// is doubled.
std::expected<std::string, int> read_link(int dir, const std::string& name) {
  std::string target(256, '\0');
  while (true) {
    ssize_t n = ::readlinkat(dir, name.c_str(), target.data(), target.size());
    if (n < 0) return std::unexpected(errno);
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

std::expected<Resolved, int> resolve_beneath(int base, std::string_view path, bool follow_last) {
  if (path.empty()) return std::unexpected(ENOENT);
  if (path.find('\0') != std::string_view::npos) return std::unexpected(EINVAL);
  if (path.front() == '/') return std::unexpected(EPERM);

  std::deque<std::string> pending;
  push_front_components(pending, path);
  std::vector<UniqueFd> entered;  // directories walked into below `base`, innermost last
  int links = 0;
  auto top = [&] { return entered.empty() ? base : entered.back().get(); };
  auto answer = [&](std::string name) {
    Resolved r;
    // Only the innermost descriptor passes to the caller; the others close when the walk returns.
    if (!entered.empty()) r.owned = std::move(entered.back());
    r.dir = r.owned ? r.owned.get() : base;
    r.name = std::move(name);
    return r;
  };

  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    bool last = pending.empty();
    if (part == "." || part == "..") {
      if (part == "..") {
        if (entered.empty()) return std::unexpected(EPERM);
        entered.pop_back();
      }
      if (last) return answer(".");
      continue;
    }
    if (last && !follow_last) return answer(std::move(part));
    struct stat st;
    if (::fstatat(top(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && last) return answer(std::move(part));
      return std::unexpected(errno);
    }
    if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxLinks) return std::unexpected(ELOOP);
      auto target = read_link(top(), part);
      if (!target) return std::unexpected(target.error());
      if (target->empty()) return std::unexpected(ENOENT);
      if (target->front() == '/') return std::unexpected(EPERM);
      // The target is relative to the directory holding the link, still the current one: with "x"
      // pending, a link to "../m" leaves "..", "m", "x".
      push_front_components(pending, *target);
      if (pending.empty()) return answer(".");
      continue;
    }
    if (last) return answer(std::move(part));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(ENOTDIR);
    // O_NOFOLLOW matters if the entry becomes a link after fstatat: the open then fails instead of
    // leaving the walk.
    int fd = ::openat(top(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno);
    entered.emplace_back(fd);
  }
  return answer(".");
}

}  // namespace tamso::wasm::wasi
