#pragma once
// A process environment made of plain values, and a scratch directory that removes itself.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "config/environment.h"

namespace tamso::config::testing {

class FakeEnvironment final : public Environment {
 public:
  std::map<std::string, std::string> vars;
  std::optional<std::filesystem::path> account;
  std::filesystem::path cwd = "/nonexistent-cwd";
  std::optional<std::filesystem::path> exe = std::filesystem::path("/opt/tamso/bin/tamso-verify");

  std::optional<std::string> variable(const std::string& name) const override {
    auto found = vars.find(name);
    if (found == vars.end()) return std::nullopt;
    return found->second;
  }
  std::vector<std::pair<std::string, std::string>> variables() const override { return {vars.begin(), vars.end()}; }
  std::optional<std::filesystem::path> account_home() const override { return account; }
  Result<std::filesystem::path> current_dir() const override { return cwd; }
  std::optional<std::filesystem::path> executable_path() const override { return exe; }
};

/// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamso-config-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

  /// Writes `content` to a file below the directory, creating folders on the way.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view content) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tamso::config::testing
