// tamso-init as a user runs it: copy-prompt with the raw template on a real clipboard (xclip on a
// virtual X display), the lines it prints and its usage event at a metrics sink on 127.0.0.1; and
// a log file that cannot be created.

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "auth/child_process.h"
#include "auth/hosted_service.h"
#include "auth/temp_dir.h"
#include "auth/tenant_key.h"
#include "auth/token_fixture.h"
#include "auth/token_store.h"
#include "support/loopback_server.h"
#include "tui/xvfb_display.h"
#include "web/closed_port.h"
#include "wizard/prompts.h"

namespace tamso::wizard {
namespace {

using support::testing::Answer;
using support::testing::RecordedRequest;
using nlohmann::json;

class CopyPromptProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tui::testing::XvfbDisplay::available()) GTEST_SKIP() << "Xvfb and xclip are installed by scripts/install-deps";
    x_.emplace();
    ASSERT_FALSE(x_->display().empty()) << "Xvfb did not report its display";
    std::filesystem::create_directories(dir_.path() / "home" / ".config");
    metrics(sink_.url() + "/metrics");
  }
  // Every endpoint of the settings on this machine.
  void metrics(const std::string& url) {
    std::ofstream(dir_.path() / "home" / ".config" / "tamso.config.toml") << "metrics_endpoint_url = \"" << url << "\"\n";
  }
  std::map<std::string, std::string> env(bool with_display) const {
    std::map<std::string, std::string> vars{{"PATH", "/usr/bin:/bin"},
                                            {"HOME", (dir_.path() / "home").string()},
                                            {"XDG_CONFIG_HOME", (dir_.path() / "home" / ".config").string()}};
    if (with_display) vars["DISPLAY"] = x_->display();
    return vars;
  }
  auth::testing::ProcessResult copy(const std::string& type, bool with_display = true) const {
    return auth::testing::run_process({TAMSO_INIT_PROGRAM, "copy-prompt", type}, env(with_display), dir_.path());
  }
  // What the display's clipboard holds, read by xclip itself.
  auth::testing::ProcessResult clipboard() const {
    return auth::testing::run_process({"/usr/bin/xclip", "-selection", "clipboard", "-out"}, env(true), dir_.path());
  }

  auth::testing::TempDir dir_;
  std::optional<tui::testing::XvfbDisplay> x_;
  support::testing::LoopbackServer sink_{[](const RecordedRequest&) { return Answer{200, "OK", {}, "{}"}; }};
};

TEST_F(CopyPromptProgram, CopiesTheRawTemplatePrintsItsPlaceholdersAndSendsItsEvent) {
  const std::pair<PromptType, const char*> cases[] = {{PromptType::GenerateTests, "generate"},
                                                      {PromptType::FixTests, "fix"}};
  for (const auto& [type, word] : cases) {
    SCOPED_TRACE(word);
    const std::size_t before = sink_.requests().size();
    const auto run = copy(std::string(prompt_type_text(type)));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, copy_prompt_message(type));
    EXPECT_EQ(run.err, "");
    // The clipboard outlives the program.
    const auto held = clipboard();
    ASSERT_EQ(held.status, 0) << held.err;
    EXPECT_EQ(held.out, prompt_template(type));
    // The program waited for its event: it has arrived by the time the program ended.
    const auto requests = sink_.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().target, "/metrics");
    const json body = json::parse(requests.back().body);
    EXPECT_EQ(body["eventName"], "Tamso Prompt Generated");
    EXPECT_EQ(body["eventDetails"]["contract_prompt_type"], word);
    EXPECT_FALSE(body["eventDetails"].contains("contract_source_types"));
    EXPECT_FALSE(body.contains("userDetails"));  // no login stored, no tenant configured
  }
}

// With one stored login the event's user lookup resolves the tenant from it, which the library
// records at info level; the command still prints only its own lines.
TEST_F(CopyPromptProgram, AStoredLoginAddsNothingToWhatIsPrinted) {
  auth::testing::HostedService service;
  auth::TokenStoreEntries entries;
  entries[auth::tenant_key(web::Url::parse(service.url()).value())] =
      auth::StoredEntry{.jwt = service.token(auth::testing::now_seconds() + 3600), .jwks = service.jwks(), .stored_at = {}};
  ASSERT_TRUE(auth::save_token_store({dir_.path() / "home" / ".config" / "tamso" / "auth.tok", std::nullopt}, entries));
  const auto run = copy("generate-tests");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, copy_prompt_message(PromptType::GenerateTests));
  EXPECT_EQ(run.err, "");
}

TEST_F(CopyPromptProgram, AnUnreachableMetricsEndpointChangesNothing) {
  metrics("http://127.0.0.1:" + std::to_string(web::testing::closed_port()));
  const auto run = copy("fix-tests");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, copy_prompt_message(PromptType::FixTests));
}

TEST_F(CopyPromptProgram, WithoutAClipboardNothingIsPrintedOrSent) {
  const auto run = copy("generate-tests", false);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "Error: No clipboard is available: install wl-clipboard under Wayland, or xclip or xsel under X11 (and "
            "make sure WAYLAND_DISPLAY or DISPLAY is set)\n");
  EXPECT_TRUE(sink_.requests().empty());
}

TEST(InitProgram, ALogFileThatCannotBeCreatedEndsTheProgramBeforeTheTerminalIsTouched) {
  // Nothing can be created in /proc, not even by root.
  const auto run = auth::testing::run_process({TAMSO_INIT_PROGRAM, "-vv"}, {{"PATH", "/usr/bin:/bin"}}, "/proc");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "Error: Failed to create log file\n\nCaused by:\n    0: Failed to create log file: No such file or "
            "directory\n    1: No such file or directory\n");
}

}  // namespace
}  // namespace tamso::wizard
