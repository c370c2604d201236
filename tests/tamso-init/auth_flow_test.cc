// The authentication step and the file selection under tmux, with a scratch home directory and the
// hosted service's stand-in on 127.0.0.1.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "auth/hosted_service.h"
#include "tmux_fixture.h"

namespace tamso::testing {
namespace {

namespace fs = std::filesystem;
using support::testing::Answer;
using auth::testing::HostedService;

// Drives the wizard with key presses in a tmux pane and judges it by its screen text, its exit
// status and the files around it. Each test builds its own service and pane, so no state passes
// between tests. fill_form types a URL and the token without a closing Enter, and the tests then
// wait for the outcome, so a special answer must be set on the service before the form is filled.
// The file tests go one step further through log_in_and_continue.
constexpr const char* kProgram = TAMSO_INIT_PROGRAM;
const std::string kToken = "tok_0123456789abcdefghijABCDEFGHIJ-_xyz99";  // 40 characters

fs::path token_store(const TmuxPane& pane) { return pane.dir() / "home" / ".config" / "tamso" / "auth.tok"; }

// Welcome, Enter, then the form with no stored login; types the URL and, after a Tab, the token.
void fill_form(const TmuxPane& pane, const std::string& url, const std::string& token) {
  // A failed ASSERT leaves only this helper; the calling test carries on with its next line. The
  // stderr text is added here because a program that fails at start may leave nothing on the
  // screen.
  ASSERT_TRUE(pane.wait_for("Guided onboarding")) << pane.capture() << pane.stderr_text();
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("Base URL:")) << pane.capture();
  // With -l tmux sends the text literally; without it a word that matches a key name would be sent
  // as that key.
  pane.send_keys({"-l", url});
  pane.send_keys({"Tab"});
  pane.send_keys({"-l", token});
}

TEST(TamsoInitAuth, AGoodTokenIsCheckedStoredAndShownMasked) {
  HostedService service;
  TmuxPane pane(kProgram, {}, 100, 30);
  fill_form(pane, service.url(), kToken);
  ASSERT_TRUE(pane.wait_for(" ✓ Credentials valid — Ada Lovelace (ada@example.com)")) << pane.capture();
  const std::string screen = pane.capture();
  EXPECT_NE(screen.find("Token:    " + std::string(40, '*')), std::string::npos) << screen;
  // Neither the whole token nor its first eight characters may show, so a mask that left a
  // readable prefix would fail too.
  EXPECT_EQ(screen.find(kToken), std::string::npos);
  EXPECT_EQ(screen.find(kToken.substr(0, 8)), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat(token_store(pane).c_str(), &st), 0);
  // Masking with 0777 drops the file type bits that stat puts in the same field, leaving owner
  // read and write only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Esc shows the stored login; coming back to the step finds it in the store.
  pane.send_keys({"Escape"});
  ASSERT_TRUE(pane.wait_for("✓ Authenticated")) << pane.capture();
  EXPECT_NE(pane.capture().find("User:    Ada Lovelace (ada@example.com)"), std::string::npos);
  pane.send_keys({"Escape"});
  ASSERT_TRUE(pane.wait_for("Guided onboarding")) << pane.capture();
  pane.send_keys({"Enter"});
  // The form was left for Welcome, so the URL shown here has to come from the stored login and not
  // from the text typed earlier.
  ASSERT_TRUE(pane.wait_for("URL:     " + service.url())) << pane.capture();
  EXPECT_NE(pane.capture().find("Press Enter to continue, or press u to update credentials."), std::string::npos);
  pane.send_keys({"C-x"});
  EXPECT_EQ(pane.wait_exit(), 0);
}

TEST(TamsoInitAuth, ARejectedTokenShowsTheErrorAndStoresNothing) {
  HostedService service;
  service.answer_exchange([](const auto&) { return Answer{401, "Unauthorized", {}, ""}; });
  TmuxPane pane(kProgram, {}, 100, 30);
  fill_form(pane, service.url(), kToken);
  ASSERT_TRUE(pane.wait_for(" ✗ not authorized to use Tamso: Merovant rejected the bearer token (HTTP 401)"))
      << pane.capture();
  // The file is looked for only after the error is on the screen, when the check has its result.
  EXPECT_FALSE(fs::exists(token_store(pane)));
  pane.send_keys({"Enter"});  // no valid check: Enter does nothing
  EXPECT_NE(pane.capture().find("Authentication Setup"), std::string::npos);
  pane.send_keys({"C-x"});
  EXPECT_EQ(pane.wait_exit(), 0);
}

TEST(TamsoInitAuth, TheTokenIsNeverSentToAPlainHttpRemoteHost) {
  HostedService service;
  TmuxPane pane(kProgram, {}, 100, 30);
  fill_form(pane, "http://tenant.example", kToken);
  // The refusal is read from the screen: the host is under the reserved .example domain, so no
  // real server is involved.
  ASSERT_TRUE(pane.wait_for("✗ The token is sent only over https (plain http only to this machine)")) << pane.capture();
  EXPECT_TRUE(service.requests().empty());
  pane.send_keys({"C-x"});
  EXPECT_EQ(pane.wait_exit(), 0);
}

TEST(TamsoInitAuth, QuittingDoesNotWaitForACheckThatHangs) {
  HostedService service;
  service.answer_exchange([](const auto&) { return Answer{.hang = true}; });
  TmuxPane pane(kProgram, {}, 100, 30);
  fill_form(pane, service.url(), kToken);
  // Waiting for this text makes sure the check is under way when Ctrl+X arrives; an earlier quit
  // would not test the hang.
  ASSERT_TRUE(pane.wait_for("Validating credentials")) << pane.capture();
  pane.send_keys({"C-x"});
  // The request would take the client's 30 s, longer than the wait; the program leaves it behind.
  EXPECT_EQ(pane.wait_exit(), 0);
  // tmux reports 1 while a pane shows the alternate screen, so 0 means the program switched back
  // on its way out.
  EXPECT_EQ(pane.display("#{alternate_on}"), "0");
}

// Logs in through the form and continues to the file selection.
void log_in_and_continue(const TmuxPane& pane, const HostedService& service) {
  fill_form(pane, service.url(), kToken);
  // Enter moves on only after a valid check, so it must not be sent before this text appears.
  ASSERT_TRUE(pane.wait_for("Credentials valid")) << pane.capture();
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("Select OpenAPI Specification")) << pane.capture();
}

TEST(TamsoInitFiles, ListsTheTreesOpenApiFilesWithPreviews) {
  HostedService service;
  TmuxPane pane(kProgram, {}, 120, 30);
  // The directory belongs to the pane, so the file can only be written once the pane exists. It
  // must still be there before the login ends, because the scan's result is shown on the next
  // step.
  fs::create_directories(pane.dir() / "api");
  std::ofstream(pane.dir() / "api" / "pets.yaml")
      << "openapi: 3.0.3\ninfo:\n  title: Pet Store\n  version: 1.2.0\n  description: Pets for tests\npaths:\n"
         "  /pets:\n    get:\n      responses:\n        '200':\n          description: ok\n"
         "  /pets/{id}:\n    get:\n      responses:\n        '200':\n          description: ok\n";
  log_in_and_continue(pane, service);
  // The version is part of the preview, so waiting for it lets one capture serve all the checks
  // below.
  ASSERT_TRUE(pane.wait_for("Version  1.2.0")) << pane.capture();
  const std::string screen = pane.capture();
  EXPECT_NE(screen.find("> ./api/pets.yaml"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Pet Store"), std::string::npos);
  EXPECT_NE(screen.find("Pets for tests"), std::string::npos);
  EXPECT_NE(screen.find("    /pets/{id}"), std::string::npos);
  // The description has two paths with one get each, which gives 2.
  EXPECT_NE(screen.find("Endpoints: 2"), std::string::npos);
  pane.send_keys({"C-x"});
  EXPECT_EQ(pane.wait_exit(), 0);
}

TEST(TamsoInitFiles, AnEmptyTreeOffersARetry) {
  HostedService service;
  TmuxPane pane(kProgram, {}, 100, 30);
  log_in_and_continue(pane, service);
  ASSERT_TRUE(pane.wait_for("No OpenAPI files found in this directory.")) << pane.capture();
  EXPECT_NE(pane.capture().find("Press 'r' to retry scan or '^X' to quit."), std::string::npos);
  // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
  // before r asks for a new scan. Its empty paths object does not keep it off the list.
  std::ofstream(pane.dir() / "late.json") << R"({"openapi": "3.1.0", "info": {"title": "Late", "version": "1"}, "paths": {}})";
  pane.send_keys({"r"});
  ASSERT_TRUE(pane.wait_for("./late.json")) << pane.capture();
  pane.send_keys({"C-x"});
  EXPECT_EQ(pane.wait_exit(), 0);
}

}  // namespace
}  // namespace tamso::testing
