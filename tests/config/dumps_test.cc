/*
 * Checks the texts that describe a configuration and the machine, both as returned lines and as
 * log records. Settings and system facts are filled in by hand and compared with complete lists of
 * lines, so an extra line fails as surely as a missing one. For the log path, a sink owned by the
 * logger guard passes records on to a collector that the test keeps and reads after the guard is
 * gone.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "config/resolved_config.h"
#include "config/system_info.h"
#include "support/logger.h"

namespace tamso::config {
namespace {

using Lines = std::vector<std::string>;

TEST(ResolvedConfig, PrintsOnlyTheDirectoriesLevelFiltersAndPlugins) {
  Settings settings;
  settings.home_dir = "/opt/ta\"mso";
  settings.log_level = LogLevel::Debug;
  settings.output_dir = "/out";
  // The token store, tenant, servers and output directory are set but absent from the expected
  // lines, so the comparison fails if one of them is ever printed.
  settings.token_store = "/secret/auth.tok";
  settings.tenant = Tenant{"https://t", "tenant-token"};
  settings.servers = std::map<std::uint64_t, Server>{{1, Server{"https://h", {}, {}, "me", "server-secret"}}};
  EXPECT_EQ(resolved_config_lines(settings), (Lines{"=== Resolved Config ===", R"(Home Directory  : "/opt/ta\"mso")",
                                                    "Plugin Directory: None", "Log Level       : Debug"}));

  settings.plugin_dir = "/p";
  // Present but empty values differ: the empty filter map still prints its label, while the empty
  // plugin list prints no line.
  settings.log_filters = std::map<std::string, std::string>{};
  settings.core_plugins = std::vector<std::string>{};
  EXPECT_EQ(resolved_config_lines(settings),
            (Lines{"=== Resolved Config ===", R"(Home Directory  : "/opt/ta\"mso")", R"(Plugin Directory: Some("/p"))",
                   "Log Level       : Debug", "Log Filters     : "}));

  settings.log_filters = std::map<std::string, std::string>{{"a", "trace"}, {"b::c", "warn"}};
  // The user and password in the plugin URL must be replaced, with the host and path kept.
  settings.core_plugins = std::vector<std::string>{"oas", "https://u:pw@plugins.example/json.plugin"};
  const Lines lines = resolved_config_lines(settings);
  EXPECT_EQ(lines[4], "Log Filters     : a=trace, b::c=warn");
  EXPECT_EQ(lines[5], "Core Plugins    : oas, https://[redacted]@plugins.example/json.plugin");
  EXPECT_EQ(lines.size(), 6u);
}

// Keeps each record as one line, "LEVEL target: message". The mutex guards the list while records
// are written.
class Collect final : public log::Sink {
 public:
  void write(const log::Record& record) override {
    std::lock_guard lock(mutex);
    lines.push_back(std::string(log::level_name(record.level)) + " " + record.target + ": " + record.message);
  }
  std::mutex mutex;
  Lines lines;
};

// The guard takes ownership of its sink, so it is given this thin object while the collector stays
// with the test. The collector must outlive it, as only a reference is held.
class Forward final : public log::Sink {
 public:
  explicit Forward(Collect& to) : to_(to) {}
  void write(const log::Record& record) override { to_.write(record); }

 private:
  Collect& to_;
};

TEST(ResolvedConfig, WritesDebugRecordsOnlyWhenDebugIsEnabled) {
  Collect collect;
  {
    log::ThreadLoggerGuard guard(log::Filter(log::Level::Debug), std::make_unique<Forward>(collect));
    print_resolved_config(Settings{});
  }
  EXPECT_EQ(collect.lines.front(), "DEBUG tamso_config::config: === Resolved Config ===");
  // Default settings have no filters and no plugins, which leaves the heading, home directory,
  // plugin directory and log level.
  EXPECT_EQ(collect.lines.size(), 4u);
  {
    log::ThreadLoggerGuard guard(log::Filter(log::Level::Info), std::make_unique<Forward>(collect));
    print_resolved_config(Settings{});
    log_system_info("0.0.13");
  }
  // The count is unchanged, so neither call wrote a record at Info.
  EXPECT_EQ(collect.lines.size(), 4u);
}

// The digit is cut, not rounded, and a zero is dropped: 1025 bytes are 1.0009 KiB and print as "1
// KiB", and one byte below 1 MiB stays "1023.9 KiB". The TiB case is 5 + 0.45, shown as 5.4.
TEST(SystemInfo, SizesUsePowersOf1024WithOneCutDigit) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {1024, "1 KiB"},
      {1025, "1 KiB"},
      {1536, "1.5 KiB"},
      {1024 * 1024 - 1, "1023.9 KiB"},
      {2ull << 30, "2 GiB"},
      {(5ull << 40) + (9ull << 39) / 10, "5.4 TiB"},
      {UINT64_MAX, "15.9 EiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

TEST(SystemInfo, LinesLeaveOutWhatCouldNotBeDetermined) {
  SystemInfo info;
  info.hostname = "box";
  info.os = "Debian GNU/Linux 12 (bookworm)";
  info.physical_cores = 4;
  info.logical_cpus = 8;
  info.memory_total = 16ull << 30;
  info.memory_free = 1536;
  info.memory_available = 2ull << 30;
  // Swap is reported as used, not free: 4 GiB less 3 GiB gives the expected 1 GiB.
  info.swap_total = 4ull << 30;
  info.swap_free = 3ull << 30;
  info.disks = {DiskInfo{"/dev/nvme0n1p2", "SSD", 100ull << 30, 50ull << 30}};
  EXPECT_EQ(system_info_lines("0.0.13", info),
            (Lines{"CLI Version       : v0.0.13", "Hostname          : box",
                   "Operating System  : Debian GNU/Linux 12 (bookworm)", "CPUs              : 4 (8 cores)",
                   "Memory            : Total 16 GiB, Free 1.5 KiB, Available 2 GiB",
                   "Swap Memory       : Total 4 GiB, Used 1 GiB",
                   "Storage /dev/nvme0n1p2 (SSD): Total 100 GiB, Free 50 GiB"}));

  // Unknown host name, system and disks lose their lines, and an unknown logical count loses its
  // bracket, but memory and swap are printed even as zeros.
  SystemInfo sparse;
  sparse.physical_cores = 2;
  EXPECT_EQ(system_info_lines("0.0.9", sparse),
            (Lines{"CLI Version       : v0.0.9", "CPUs              : 2", "Memory            : Total 0 B, Free 0 B, Available 0 B",
                   "Swap Memory       : Total 0 B, Used 0 B"}));
}

// The machine's own facts: whatever they are, memory is known on Linux and the dump starts with the version.
TEST(SystemInfo, GathersThisMachine) {
  const SystemInfo info = gather_system_info();
  EXPECT_GT(info.memory_total, 0u);
  EXPECT_GE(info.memory_total, info.memory_available);
  EXPECT_EQ(system_info_lines("1.0", info).front(), "CLI Version       : v1.0");
}

}  // namespace
}  // namespace tamso::config
