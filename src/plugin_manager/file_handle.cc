/*
 * Wraps an open descriptor together with the path and media type the host knows for it, and keeps
 * such handles in a table under numbers. The descriptor has one owner at a time, and destroying a
 * handle or removing it from the table closes it. Reading starts at the descriptor's current
 * position and uses it up, so a second read of the same handle normally finds nothing left.
 */
#include "plugin_manager/file_handle.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "plugin_manager/catalogue_search.h"
#include "support/text.h"
#include "support/utf8.h"

namespace tamso::plugin_manager {

namespace {

std::string last_component(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

FileHandle::FileHandle(std::optional<web::MediaType> content_type, std::optional<std::string> path, int fd)
    : content_type_(std::move(content_type)), path_(std::move(path)), fd_(fd) {}

// The source is left with -1, so its destructor closes nothing and the descriptor is closed once.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : content_type_(std::move(other.content_type_)), path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test a self-move would close the descriptor that the handle goes on using.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    content_type_ = std::move(other.content_type_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Result<FileHandle> FileHandle::duplicate(std::optional<web::MediaType> content_type, std::optional<std::string> path,
                                         int fd) {
  // The copy shares its file offset with the borrowed descriptor, so reading through the handle
  // also moves the lender's position.
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return fail("{}", std::strerror(errno));
  return FileHandle(std::move(content_type), std::move(path), copy);
}

std::optional<std::string> FileHandle::file_name() const {
  if (!path_) return std::nullopt;
  std::string name = last_component(*path_);
  // A path ending in "/" has an empty last component and so gives none.
  if (name.empty() || name == "..") return std::nullopt;
  return utf8::lossy(name);
}

std::optional<std::string> FileHandle::file_ext() const {
  if (!path_) return std::nullopt;
  return path_extension(*path_);
}

std::optional<std::string> FileHandle::content_type() const {
  if (!content_type_) return std::nullopt;
  return content_type_->to_string();
}

std::expected<std::vector<std::uint8_t>, std::string> FileHandle::read_all_bytes() {
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0) {
      // A signal that interrupts the read is no failure; the same read is tried again.
      if (errno == EINTR) continue;
      // Whatever was read before the failure is dropped with the local vector.
      return std::unexpected(std::string(std::strerror(errno)));
    }
    if (n == 0) return bytes;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
}

std::expected<std::string, std::string> FileHandle::read_all_string() {
  auto bytes = read_all_bytes();
  if (!bytes) return std::unexpected(bytes.error());
  std::string text(bytes->begin(), bytes->end());
  if (auto at = utf8::first_invalid(text))
    return std::unexpected(fmt::format("stream did not contain valid UTF-8 (invalid byte at offset {})", *at));
  return text;
}

std::uint32_t FileHandleTable::insert(FileHandle handle) {
  // Numbers count up from 1, so a removed handle's number does not pass to the next file inserted.
  std::uint32_t rep = next_++;
  handles_.emplace(rep, std::move(handle));
  return rep;
}

// The pointer stays good while other handles come and go, since map nodes do not move; it ends
// when this handle is removed.
FileHandle* FileHandleTable::find(std::uint32_t rep) {
  auto it = handles_.find(rep);
  return it == handles_.end() ? nullptr : &it->second;
}

bool FileHandleTable::remove(std::uint32_t rep) { return handles_.erase(rep) > 0; }

}  // namespace tamso::plugin_manager
