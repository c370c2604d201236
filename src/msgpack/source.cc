#include "msgpack/source.h"

#include <cerrno>
#include <cstring>

namespace tamso::msgpack {

Result<void> MemorySource::read_exact(char* out, std::size_t size) {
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
  if (file == nullptr) return fail("{} (os error {})", std::strerror(errno), errno);
  return FileSource(file);
}

Result<void> FileSource::read_exact(char* out, std::size_t size) {
  if (size == 0) return {};
  if (std::fread(out, 1, size, file_.get()) == size) return {};
  if (std::ferror(file_.get())) return fail("{} (os error {})", std::strerror(errno), errno);
  return fail("unexpected end of file");
}

}  // namespace tamso::msgpack
