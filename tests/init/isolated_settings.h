#pragma once
// Environment variables set for one test, and settings read only from the working directory.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tamso::init::testing {

// Sets an environment variable for the test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Settings come only from the working directory: no user configuration is read.
struct IsolatedSettings {
  explicit IsolatedSettings(const std::filesystem::path& root)
      : home("HOME", (root / "home").string()), xdg("XDG_CONFIG_HOME", (root / "xdg").string()) {}
  ScopedEnv home;
  ScopedEnv xdg;
};

}  // namespace tamso::init::testing
