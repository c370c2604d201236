#pragma once
// A test fixture with the services a plug-in task needs: a catalogue, core callbacks and a
// directory of scripted plug-ins, with every log record captured.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "plugin_manager/catalogue.h"
#include "plugin_manager/fake_plugin.h"
#include "plugin_manager/plugin_services.h"
#include "plugin_manager/wit/log_capture_fixture.h"

namespace tamso::plugin_manager::testing {

class FakeServicesTest : public ::testing::Test {
 protected:
  /// `version` is the version every plug-in added by running() has.
  explicit FakeServicesTest(std::string version = "1") : version_(std::move(version)) {}

  /// Adds a scripted plug-in of that name and registers its manifest in the catalogue.
  std::shared_ptr<FakePlugin> running(std::string name, std::vector<wit::CapabilityEntry> capabilities) {
    auto plugin = plugins_.add(std::make_shared<FakePlugin>(name, version_, capabilities));
    EXPECT_TRUE(catalogue_.register_plugin(plugin->manifest()).has_value());
    return plugin;
  }

  PluginServices services() { return {catalogue_, callbacks_, plugins_}; }

  wit::LogCapture logs_;
  Catalogue catalogue_;
  CoreCallbacks callbacks_;
  FakeDirectory plugins_;

 private:
  std::string version_;
};

}  // namespace tamso::plugin_manager::testing
