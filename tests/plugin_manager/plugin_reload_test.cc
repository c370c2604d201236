// Unloading and reloading a running plug-in: the running map, the catalogue, the bus's listeners and
// the "plugin:unloaded" event.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "plugin_manager/manager_fixture.h"

namespace tamso::plugin_manager {
namespace {

using models::DataValue;
using testing::loaded;

// Records the name of every event it receives, and its data.
class EventNames final : public models::EventListener {
 public:
  EventNames(std::shared_ptr<std::vector<std::string>> seen, std::shared_ptr<std::vector<std::string>> data)
      : seen_(std::move(seen)), data_(std::move(data)) {}
  std::string name() const override { return "names"; }
  std::optional<DataValue> on_event(std::string_view event, const DataValue& data) override {
    seen_->push_back(std::string(event));
    data_->push_back(data.to_string());
    return std::nullopt;
  }

 private:
  std::shared_ptr<std::vector<std::string>> seen_;
  std::shared_ptr<std::vector<std::string>> data_;
};

class PluginReloadTest : public testing::ManagerTest {
 protected:
  PluginReloadTest() {
    install("probe.plugin", home_ + "/plugins", "probe.plugin");
    settings_.plugin_dir = home_ + "/plugins";
    bus_->add_listener("plugin:*", std::make_unique<EventNames>(seen_, data_));
    manager_ = make_manager(bus_);
    manager_->add_core_entry(models::CapabilityKind::test_case_file(), "tamso", DataValue::map());
  }

  std::vector<std::string> catalogue_keys() const {
    std::vector<std::string> keys;
    for (const auto& [key, entry] : manager_->catalogue().entries()) keys.push_back(key + " " + entry.owner.value_or("core"));
    return keys;
  }

  std::shared_ptr<models::EventBus> bus_ = std::make_shared<models::EventBus>();
  std::shared_ptr<std::vector<std::string>> seen_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::vector<std::string>> data_ = std::make_shared<std::vector<std::string>>();
  std::unique_ptr<PluginManager> manager_;
};

TEST_F(PluginReloadTest, UnloadTakesThePluginOutOfTheMapTheCatalogueAndTheBus) {
  auto plugins = load_plugin_by_name(*manager_, {"probe"});
  ASSERT_TRUE(plugins) << plugins.error().full();
  auto probe = plugins->front();
  ASSERT_TRUE(manager_->fire_event("probe:ping", DataValue::null()).has_value()) << "the probe answers its events";
  testing::RecordedLog log;
  manager_->unload_plugin(probe);
  EXPECT_TRUE(manager_->running_plugins().empty());
  EXPECT_EQ(catalogue_keys(), std::vector<std::string>{"test-case-file/tamso core"});
  EXPECT_FALSE(manager_->fire_event("probe:ping", DataValue::null()).has_value()) << "its listener is gone";
  EXPECT_EQ(*seen_, (std::vector<std::string>{"plugin:loaded", "plugin:unloaded"}));
  // "plugin:unloaded" carries what "plugin:loaded" carried.
  ASSERT_EQ(data_->size(), 2u);
  EXPECT_EQ((*data_)[1], (*data_)[0]);
  EXPECT_TRUE(log.contains("DEBUG plugin_manager: Unloaded plugin 'probe:1.0.0' (" + probe->id() + ")"));

  // A second unload of the same instance does nothing at all.
  testing::RecordedLog again;
  manager_->unload_plugin(probe);
  EXPECT_EQ(seen_->size(), 2u);
  EXPECT_TRUE(again.lines().empty());
}

TEST_F(PluginReloadTest, ReloadReplacesTheInstanceAndFilesItsCapabilitiesOnce) {
  auto first = loaded(manager_->get_or_load_plugin(models::PluginDependency::parse("probe")));
  ASSERT_TRUE(first);
  const auto before = catalogue_keys();
  auto second = loaded(manager_->reload_plugin(models::PluginDependency::parse("probe")));
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_NE(second->id(), first->id());
  EXPECT_EQ(manager_->running_plugins(), std::vector<std::shared_ptr<PluginInstance>>{second});
  EXPECT_EQ(*seen_, (std::vector<std::string>{"plugin:loaded", "plugin:unloaded", "plugin:loaded"}));
  const auto after = catalogue_keys();
  EXPECT_GT(after.size(), before.size()) << "the reload files the new instance's capabilities";
  EXPECT_NE(std::find(after.begin(), after.end(), "test-case-file/tamso core"), after.end());
  // Unloading the stale instance leaves the new one running.
  manager_->unload_plugin(first);
  EXPECT_EQ(manager_->running_plugins().size(), 1u);
  // Nothing but this test holds the old instance any more.
  const std::weak_ptr<PluginInstance> old = first;
  first.reset();
  EXPECT_TRUE(old.expired());
}

TEST_F(PluginReloadTest, ReloadOfAPluginThatDoesNotRunLoadsItWithoutFilingAndAFailedReloadLeavesItOut) {
  auto probe = loaded(manager_->reload_plugin(models::PluginDependency::parse("probe")));
  ASSERT_TRUE(probe);
  EXPECT_EQ(*seen_, std::vector<std::string>{"plugin:loaded"});
  EXPECT_EQ(catalogue_keys(), std::vector<std::string>{"test-case-file/tamso core"});

  ASSERT_TRUE(manager_->add_to_catalogue(probe->manifest()));
  std::filesystem::remove(home_ + "/plugins/probe.plugin");
  auto failed = manager_->reload_plugin(models::PluginDependency::parse("probe"));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().full().find("probe"), std::string::npos) << failed.error().full();
  EXPECT_TRUE(manager_->running_plugins().empty());
  EXPECT_EQ(catalogue_keys(), std::vector<std::string>{"test-case-file/tamso core"});
}

// Resident memory of this process in bytes.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Each reload releases the old instance (its store, component instance, host functions and
// listeners) and has the engine reclaim them: after a warm-up, a hundred more reloads of the
// operations plug-in leave the resident memory flat (a lost host function per import grew it by
// about 2.3 MiB per hundred).
TEST_F(PluginReloadTest, AHundredReloadsLeaveMemoryFlat) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine; its leak check covers this build";
#endif
  install("http_ops.wasm", home_ + "/plugins", "http-ops.plugin");
  const auto dependency = models::PluginDependency::parse("http-ops");
  std::weak_ptr<PluginInstance> first = loaded(manager_->get_or_load_plugin(dependency));
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(loaded(manager_->reload_plugin(dependency)));
  EXPECT_TRUE(first.expired());
  const std::size_t before = resident_bytes();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(loaded(manager_->reload_plugin(dependency)));
  const std::size_t after = resident_bytes();
  std::printf("resident memory after 100 reloads %zu KiB, after 200 reloads %zu KiB\n", before / 1024, after / 1024);
  EXPECT_LT(static_cast<long long>(after) - static_cast<long long>(before), 1536ll * 1024);
  EXPECT_EQ(manager_->running_plugins().size(), 1u);
}

}  // namespace
}  // namespace tamso::plugin_manager
