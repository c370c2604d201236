// The wizard's logging: which records reach the log file and which the wizard, by -v count; the
// line format; the private log file; credentials masked on both ways out.

#include "wizard/logging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>

#include "auth/temp_dir.h"
#include "support/planted_secrets.h"
#include "support/secrets.h"

namespace tamso::wizard {
namespace {

namespace fs = std::filesystem;
using log::Level;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<AppEvent::LogLine> drain(AppEventReceiver& rx) {
  std::vector<AppEvent::LogLine> lines;
  while (auto event = rx.try_recv()) lines.push_back(std::get<AppEvent::LogLine>(event->value));
  return lines;
}

// Local time is UTC for the tests that look at time stamps.
class WizardLogTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    saved_ ? ::setenv("TZ", saved_->c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
  }
  std::optional<std::string> saved_;
};

TEST(WizardLogging, RoutingByVerbosityAndLevel) {
  // Per -v count: the filter directive, the levels written to the file and those sent to the wizard.
  struct Case {
    std::uint8_t verbosity;
    const char* directive;
    std::vector<Level> file;
    std::vector<Level> ui;
  };
  const Case cases[] = {
      {0, "warn", {}, {Level::Warn, Level::Error}},
      {1, "info", {}, {Level::Info, Level::Warn, Level::Error}},
      {2, "debug", {Level::Debug}, {Level::Warn, Level::Error}},
      {3, "trace", {Level::Trace, Level::Debug, Level::Info}, {Level::Warn, Level::Error}},
      {5, "trace", {Level::Trace, Level::Debug, Level::Info}, {Level::Warn, Level::Error}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.verbosity));
    EXPECT_EQ(log_filter_directive(c.verbosity), c.directive);
    auth::testing::TempDir dir;
    auto [tx, rx] = unbounded_channel<AppEvent>();
    std::optional<LogFileWriter> file;
    if (c.verbosity >= 2) {
      auto created = create_log_file(dir.path());
      ASSERT_TRUE(created) << created.error().full();
      file = *created;
    }
    TuiLogLayer layer(tx.clone(), file, c.verbosity);
    const log::Filter filter = log_filter_for(c.verbosity);
    for (Level level : {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error}) {
      // As the logger does: the filter first, then the layer.
      if (filter.enabled(level, "init::pipeline"))
        layer.write(log::Record{.level = level, .target = "init::pipeline", .message = std::string(log::level_name(level)) + " record"});
    }

    std::vector<Level> sent;
    for (const auto& line : drain(rx)) {
      sent.push_back(line.level);
      EXPECT_EQ(line.target, "init::pipeline");
      EXPECT_EQ(line.message, std::string(log::level_name(line.level)) + " record");
    }
    EXPECT_EQ(sent, c.ui);

    if (!file) {
      EXPECT_TRUE(fs::is_empty(dir.path())) << "no log file below -vv";
      continue;
    }
    file->flush();
    std::istringstream lines(read_file(file->path()));
    std::vector<Level> written;
    const std::regex shape(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\] \[(TRACE|DEBUG|INFO |WARN |ERROR)\] init::pipeline: (\w+) record)");
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
      written.push_back(*log::parse_level(m[2].str()));
    }
    EXPECT_EQ(written, c.file);
  }
}

TEST_F(WizardLogTime, LineFormat) {
  const auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'797'552'123'045));
  struct Case {
    Level level;
    const char* target;
    const char* message;
    const char* line;
  };
  const Case cases[] = {
      {Level::Info, "wizard::app", "ready", "[2026-12-18T00:02:03.045] [INFO ] wizard::app: ready"},
      {Level::Error, "tamso_analytics", "x", "[2026-12-18T00:02:03.045] [ERROR] tamso_analytics: x"},
      // A record with fields but no message ends in ": ".
      {Level::Trace, "t", "", "[2026-12-18T00:02:03.045] [TRACE] t: "},
  };
  for (const Case& c : cases) EXPECT_EQ(format_log_line(c.level, c.target, c.message, time), c.line);
}

TEST_F(WizardLogTime, LogFileIsNamedByTimeAndPrivateEvenWhenItReplacesAnOlderOne) {
  auth::testing::TempDir dir;
  // Files of this second's and the next second's name, readable by everyone: the new log file
  // takes over one of them, truncated and private.
  const auto now = std::chrono::system_clock::now();
  std::vector<fs::path> taken;
  for (auto at : {now, now + std::chrono::seconds(1)}) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H-%M-%S", std::gmtime(&seconds));
    taken.push_back(dir.path() / (std::string("tamso-init.") + stamp + ".log"));
    std::ofstream(taken.back()) << "old line\n";
    fs::permissions(taken.back(), fs::perms(0644));
  }
  auto file = create_log_file(dir.path());
  ASSERT_TRUE(file) << file.error().full();
  ASSERT_TRUE(file->path() == taken[0] || file->path() == taken[1]) << file->path();
  struct stat st{};
  ASSERT_EQ(::stat(file->path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(file->path()), "");
}

TEST(WizardLogging, LogFileCreationFailureNamesTheCause) {
  auth::testing::TempDir dir;
  auto failed = create_log_file(dir.path() / "missing");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain(),
            (std::vector<std::string>{"Failed to create log file: No such file or directory", "No such file or directory"}));
}

TEST(WizardLogging, BufferedLinesReachTheFileWhenTheBufferFillsOrIsFlushed) {
  auth::testing::TempDir dir;
  auto file = create_log_file(dir.path());
  ASSERT_TRUE(file);
  file->write_line("short");
  EXPECT_EQ(read_file(file->path()), "");  // still buffered
  const std::string long_line(5000, 'x');
  file->write_line(long_line);
  file->write_line(long_line);  // does not fit beside the first: the buffer goes out first
  EXPECT_EQ(read_file(file->path()), "short\n" + long_line + "\n");
  file->flush();
  EXPECT_EQ(read_file(file->path()), "short\n" + long_line + "\n" + long_line + "\n");
}

TEST(WizardLogging, CredentialsAreMaskedInTheFileAndTheWizard) {
  const std::pair<const char*, const char*> cases[] = {
      {"Authorization: Bearer abc.def", "Authorization: [redacted]"},
      {"> authorization:Basic dXNlcjpwdw==\r\n> accept: */*", "> authorization:[redacted]\r\n> accept: */*"},
      {"x-api-key: k123\nX-Api-Key: k456\napikey: k7\nX-Request-Id: 42",
       "x-api-key: [redacted]\nX-Api-Key: [redacted]\napikey: [redacted]\nX-Request-Id: 42"},
      {"Cookie: sid=1; theme=dark\nSet-Cookie: sid=2", "Cookie: [redacted]\nSet-Cookie: [redacted]"},
      {R"(headers {"accept": "*/*", "Authorization": "Bearer abc", "x-api-key": "k\"1"})",
       R"(headers {"accept": "*/*", "Authorization": "[redacted]", "x-api-key": "[redacted]"})"},
      {"GET https://ada:secret@api.example/pets", "GET https://[redacted]@api.example/pets"},
      // Nothing else changes.
      {"authorizations: 3 pending, monkey: none", "authorizations: 3 pending, monkey: none"},
      {"https://api.example/a:b", "https://api.example/a:b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(redact_secrets(in), out) << in;

  auth::testing::TempDir dir;
  auto file = create_log_file(dir.path());
  ASSERT_TRUE(file);
  auto [tx, rx] = unbounded_channel<AppEvent>();
  TuiLogLayer layer(tx.clone(), *file, 3);
  layer.write(log::Record{.level = Level::Debug, .target = "web", .message = "> Authorization: Bearer s3cr3t"});
  layer.write(log::Record{.level = Level::Warn, .target = "web", .message = "retrying https://u:s3cr3t@h/"});
  file->flush();
  EXPECT_EQ(read_file(file->path()).find("s3cr3t"), std::string::npos);
  const auto lines = drain(rx);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "retrying https://[redacted]@h/");
}

// The log file and the wizard's pane hide the planted secrets at every level.
TEST(WizardLogging, PlantedSecretsReachNeitherTheFileNorTheWizard) {
  auth::testing::TempDir dir;
  auto file = create_log_file(dir.path());
  ASSERT_TRUE(file);
  auto [tx, rx] = unbounded_channel<AppEvent>();
  TuiLogLayer file_layer(std::nullopt, *file, 3);
  TuiLogLayer pane_layer(tx.clone(), std::nullopt, 1);
  for (const Level level : {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error}) {
    for (const std::string& text : support::testing::kPlantedTexts) {
      file_layer.write(log::Record{.level = level, .target = "web", .message = text});
      pane_layer.write(log::Record{.level = level, .target = "web", .message = text});
    }
  }
  file->flush();
  const std::string written = read_file(file->path());
  support::testing::expect_no_planted_secret(written, "tamso-init log");
  EXPECT_NE(written.find("X-Auth-Token: [redacted]"), std::string::npos) << written;
  std::string shown;
  for (const auto& line : drain(rx)) shown += line.message + "\n";
  support::testing::expect_no_planted_secret(shown, "wizard pane");
  EXPECT_NE(shown.find("X-Auth-Token: [redacted]"), std::string::npos) << shown;
}

TEST(WizardLogging, AClosedChannelDropsRecordsSilently) {
  std::optional<AppEventSender> sender;
  {
    auto [tx, rx] = unbounded_channel<AppEvent>();
    sender = tx.clone();
  }
  TuiLogLayer layer(sender, std::nullopt, 0);
  layer.write(log::Record{.level = Level::Error, .target = "t", .message = "after the loop ended"});
}

}  // namespace
}  // namespace tamso::wizard
