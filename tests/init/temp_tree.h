#pragma once
// A scratch directory tree for the init tests, removed when the test ends.

#include <filesystem>
#include <fstream>
#include <string_view>

#include "auth/temp_dir.h"

namespace tamso::init::testing {

class TempTree {
 public:
  const std::filesystem::path& root() const { return dir_.path(); }

  /// Writes `content` to `relative`, creating its directories; returns the full path.
  std::filesystem::path write(std::string_view relative, std::string_view content) const {
    const auto path = root() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

 private:
  auth::testing::TempDir dir_;
};

}  // namespace tamso::init::testing
