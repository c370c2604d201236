/*
 * Supplies bytes in exact amounts from memory or from a file. Both sources keep a position that
 * only moves forward, and a failed read still consumes what was left.
 */
#include "msgpack/source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/os_error.h"

namespace tamso::msgpack {

Result<void> MemorySource::read_exact(char* out, std::size_t size) {
  // Comparing with the remainder avoids the overflow that position_ + size could cause; position_
  // never passes the end, so the subtraction cannot wrap.
  if (data_.size() - position_ < size) {
    position_ = data_.size();
    return fail("unexpected end of file");
  }
  std::memcpy(out, data_.data() + position_, size);
  position_ += size;
  return {};
}

Result<FileSource> FileSource::open(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return std::unexpected(os_error(errno));
  return FileSource(file);
}

Result<void> FileSource::read_exact(char* out, std::size_t size) {
  while (size > 0) {
    if (position_ == end_) {
      // The C library's own buffer would take a lock on every small read; one large read does not.
      end_ = std::fread(buffer_.get(), 1, kBufferSize, file_.get());
      position_ = 0;
      // fread returns 0 both at the end of the file and on an error; only ferror tells them apart.
      if (end_ == 0) {
        if (std::ferror(file_.get())) return std::unexpected(os_error(errno));
        return fail("unexpected end of file");
      }
    }
    const std::size_t piece = std::min(size, end_ - position_);
    std::memcpy(out, buffer_.get() + position_, piece);
    position_ += piece;
    out += piece;
    size -= piece;
  }
  return {};
}

}  // namespace tamso::msgpack
