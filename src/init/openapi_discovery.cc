#include "init/openapi_discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "init/gitignore.h"
#include "init/openapi_document.h"
#include "support/text.h"
#include "support/try.h"
#include "support/unique_fd.h"
#include "support/utf8.h"

namespace tamso::init {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLinesLooked = 20;
constexpr std::size_t kBufferSize = 8 * 1024;

using MatcherList = std::vector<std::shared_ptr<const GitignoreMatcher>>;

// A directory being walked, with the chain of directories above it on its path: a link that
// leads back into that chain is a loop, while a link to a directory elsewhere is walked again.
struct Ancestor {
  dev_t device;
  ino_t inode;
  std::shared_ptr<const Ancestor> parent;
};

bool is_on_chain(const Ancestor* chain, dev_t device, ino_t inode) {
  for (; chain != nullptr; chain = chain->parent.get()) {
    if (chain->device == device && chain->inode == inode) return true;
  }
  return false;
}

struct QueueEntry {
  fs::path directory;
  MatcherList matchers;
  std::shared_ptr<const Ancestor> parent;  // the directory that listed this one; none for the root
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// True for the lines that mark an OpenAPI description.
bool is_marker_line(std::string_view line) {
  line = text::trim_unicode(line);
  return line.starts_with("openapi:") || line.find("\"openapi\"") != std::string_view::npos;
}

bool is_candidate_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return is_description_extension(name.substr(dot + 1));
}

// Whether `path` names a directory, following symbolic links; nothing when it cannot be told.
std::optional<bool> is_directory_entry(const fs::path& path, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type == DT_REG) return false;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return S_ISDIR(info.st_mode);
}

MatcherList with_own_matcher(const MatcherList& inherited, const fs::path& directory) {
  MatcherList list = inherited;
  if (auto matcher = load_gitignore(directory)) {
    list.push_back(std::make_shared<const GitignoreMatcher>(std::move(*matcher)));
  }
  return list;
}

}  // namespace

Result<bool> looks_like_openapi(const fs::path& path) {
  // Not blocking on open, and only regular files: a FIFO named api.yaml would stall the walk for good.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return fail("Failed to open file for scanning: {}", path.string());
  }
  std::string line;
  char buffer[kBufferSize];
  std::size_t lines = 0;
  auto finish_line = [&]() -> Result<bool> {
    if (line.ends_with('\r')) line.pop_back();
    if (!utf8::is_valid(line)) return fail("Failed to read line from file");
    ++lines;
    const bool found = is_marker_line(line);
    line.clear();
    return found;
  };
  while (lines < kLinesLooked) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail("Failed to read line from file");
    }
    if (count == 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(count));
    while (!chunk.empty() && lines < kLinesLooked) {
      const std::size_t newline = chunk.find('\n');
      line.append(chunk.substr(0, newline));
      if (newline == std::string_view::npos) break;
      chunk.remove_prefix(newline + 1);
      if (TRY(finish_line())) return true;
    }
  }
  if (lines < kLinesLooked && !line.empty()) return finish_line();
  return false;
}

void scan_openapi_files(const fs::path& root, const FoundFile& found) {
  std::deque<QueueEntry> queue;
  queue.push_back({root, with_own_matcher({}, root), nullptr});
  while (!queue.empty()) {
    QueueEntry entry = std::move(queue.front());
    queue.pop_front();
    DirHandle dir(::opendir(entry.directory.c_str()));
    if (!dir) continue;
    struct stat info {};
    // A symbolic link back to an ancestor would otherwise make the walk endless.
    if (::fstat(::dirfd(dir.get()), &info) != 0 || is_on_chain(entry.parent.get(), info.st_dev, info.st_ino)) continue;
    const auto self = std::make_shared<const Ancestor>(Ancestor{info.st_dev, info.st_ino, entry.parent});
    while (const dirent* item = ::readdir(dir.get())) {
      const std::string_view name(item->d_name);
      if (name == "." || name == "..") continue;
      fs::path path = entry.directory / item->d_name;
      const auto is_directory = is_directory_entry(path, item->d_type);
      if (!is_directory) continue;
      if (*is_directory && name == ".git") continue;
      if (!*is_directory && !is_candidate_extension(name)) continue;
      if (is_ignored(entry.matchers, path.native(), *is_directory)) continue;
      if (*is_directory) {
        MatcherList matchers = with_own_matcher(entry.matchers, path);
        queue.push_back({std::move(path), std::move(matchers), self});
        continue;
      }
      const auto candidate = looks_like_openapi(path);
      if (candidate && *candidate) found(std::move(path));
    }
  }
}

void scan_working_directory(const FoundFile& found) {
  std::error_code error;
  fs::path root = fs::current_path(error);
  if (error) root = ".";
  scan_openapi_files(root, found);
}

}  // namespace tamso::init
