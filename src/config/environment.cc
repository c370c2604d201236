/*
 * Gives access to the variables, account and paths of the running process through the Environment
 * interface, and derives the user's directories from it. The two free functions use only the
 * Environment they are given. user_config_dir falls back on user_home_dir, which in turn falls
 * back on account_home.
 */
#include "config/environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

extern char** environ;

namespace tamso::config {

namespace {

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> variable(const std::string& name) const override {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  std::vector<std::pair<std::string, std::string>> variables() const override {
    std::vector<std::pair<std::string, std::string>> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      const auto equals = text.find('=');
      if (equals == std::string_view::npos) continue;
      // Splits at the first equals sign, so "A=b=c" gives the name "A" and the value "b=c".
      result.emplace_back(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return result;
  }

  std::optional<std::filesystem::path> account_home() const override {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit to suggest. The strings of `entry` live in this
    // buffer, so the path must be built before it goes away.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives a return value of 0 and a null `found`, hence both tests.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
      return std::nullopt;
    }
    if (found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
    return std::filesystem::path(found->pw_dir);
  }

  Result<std::filesystem::path> current_dir() const override {
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    if (error) return fail("Failed to read the current working directory: {}", error.message());
    return path;
  }

  std::optional<std::filesystem::path> executable_path() const override {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path;
  }
};

}  // namespace

const Environment& process_environment() {
  static const ProcessEnvironment instance;
  return instance;
}

std::optional<std::filesystem::path> user_home_dir(const Environment& env) {
  // An empty HOME counts as unset.
  if (auto home = env.variable("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  return env.account_home();
}

std::optional<std::filesystem::path> user_config_dir(const Environment& env) {
  if (auto xdg = env.variable("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    std::filesystem::path path(*xdg);
    // A relative value is ignored: with "conf" and a HOME of "/home/u" the result is
    // "/home/u/.config".
    if (path.is_absolute()) return path;
  }
  auto home = user_home_dir(env);
  if (!home) return std::nullopt;
  return *home / ".config";
}

}  // namespace tamso::config
