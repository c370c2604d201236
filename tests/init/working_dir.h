#pragma once
// Runs a test inside a scratch working directory and goes back afterwards.

#include <filesystem>

#include "temp_tree.h"

namespace tamso::init::testing {

class ScratchWorkingDir {
 public:
  ScratchWorkingDir() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(tree_.root()); }
  ~ScratchWorkingDir() { std::filesystem::current_path(previous_); }
  ScratchWorkingDir(const ScratchWorkingDir&) = delete;
  ScratchWorkingDir& operator=(const ScratchWorkingDir&) = delete;

  const TempTree& tree() const { return tree_; }
  const std::filesystem::path& root() const { return tree_.root(); }

 private:
  TempTree tree_;
  std::filesystem::path previous_;
};

}  // namespace tamso::init::testing
