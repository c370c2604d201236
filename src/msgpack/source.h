#pragma once
// Where a MessagePack reader takes its bytes from: memory or an open file.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>

#include "support/error.h"

namespace tamso::msgpack {

/// A sequence of bytes read front to back.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Fills `out` with the next `size` bytes. Fails with "unexpected end of file" when fewer are left,
  /// or with the operating system's message when reading fails.
  virtual Result<void> read_exact(char* out, std::size_t size) = 0;
};

/// Reads from a byte string that must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view data) : data_(data) {}
  Result<void> read_exact(char* out, std::size_t size) override;

 private:
  std::string_view data_;
  std::size_t position_ = 0;
};

/// Reads from a file it opened and owns, through its own buffer; the file is closed with the source.
class FileSource final : public ByteSource {
 public:
  /// Opens `path` for reading; fails with the operating system's message.
  static Result<FileSource> open(const std::filesystem::path& path);
  Result<void> read_exact(char* out, std::size_t size) override;

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  explicit FileSource(std::FILE* file) : file_(file), buffer_(std::make_unique<char[]>(kBufferSize)) {}
  static constexpr std::size_t kBufferSize = 64 * 1024;
  std::unique_ptr<std::FILE, Closer> file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
};

}  // namespace tamso::msgpack
