#pragma once
// A plug-in manager over a scratch home directory, the test plug-ins built from C, and a recorder of
// the log records written meanwhile.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin_manager/plugin_manager.h"
#include "support/log_filter.h"
#include "support/logger.h"

namespace tamso::plugin_manager::testing {

/// The path of a built test plug-in, such as "probe.plugin".
inline std::string fixture_plugin(const std::string& file) {
  return std::string(TAMSO_PLUGIN_FIXTURE_DIR) + "/" + file;
}

/// Every record the calling thread writes while it lives, as "LEVEL target: message field=value ...".
class RecordedLog {
 public:
  RecordedLog() : guard_(log::Filter(log::Level::Trace), std::make_unique<Sink>(lines_)) {}
  std::vector<std::string> lines() const { return *lines_; }
  /// True when one line contains `text`.
  bool contains(const std::string& text) const {
    for (const auto& line : *lines_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  using Lines = std::shared_ptr<std::vector<std::string>>;
  struct Sink : log::Sink {
    explicit Sink(Lines lines) : lines(std::move(lines)) {}
    void write(const log::Record& record) override {
      std::string line = std::string(log::level_name(record.level)) + " " + record.target + ": " + record.message;
      for (const auto& field : record.fields) line += " " + field.name + "=" + field.value;
      std::lock_guard lock(mutex);
      lines->push_back(line);
    }
    std::mutex mutex;
    Lines lines;
  };
  Lines lines_ = std::make_shared<std::vector<std::string>>();
  log::ThreadLoggerGuard guard_;
};

class ManagerTest : public ::testing::Test {
 protected:
  ManagerTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamso-manager-XXXXXX").string();
    home_ = ::mkdtemp(pattern.data());
    settings_.home_dir = home_;
  }
  ~ManagerTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }

  /// The manager over the current settings, with `bus` (may be null).
  std::unique_ptr<PluginManager> make_manager(std::shared_ptr<models::EventBus> bus = nullptr) {
    auto manager = build_plugin_linker(settings_, std::move(bus), "0.0.13");
    EXPECT_TRUE(manager) << manager.error().full();
    return std::move(*manager);
  }

  /// Copies a built test plug-in to `directory`/`name`.
  void install(const std::string& fixture, const std::string& directory, const std::string& name) {
    std::filesystem::create_directories(directory);
    std::filesystem::copy_file(fixture_plugin(fixture), std::filesystem::path(directory) / name,
                               std::filesystem::copy_options::overwrite_existing);
  }

  // Keeps the manager's records off the console; tests that look at records record their own.
  RecordedLog quiet_;
  std::string home_;
  config::Settings settings_;
};

/// The plug-in's value or a test failure.
inline std::shared_ptr<PluginInstance> loaded(Result<std::shared_ptr<PluginInstance>> result) {
  EXPECT_TRUE(result) << result.error().full();
  return result ? *result : nullptr;
}

}  // namespace tamso::plugin_manager::testing
