// From the endpoint list to the server step under tmux: a published OpenAPI description of 36
// operations, the demo API as the live server on 127.0.0.1, a scratch home without plug-ins.

#include <gtest/gtest.h>

#include <filesystem>

#include "auth/hosted_service.h"
#include "login_steps.h"
#include "tmux_fixture.h"
#include "verify_program/program_fixture.h"

namespace tamso::testing {
namespace {

namespace fs = std::filesystem;
using auth::testing::HostedService;
using verify_program::testing::ChildServer;

// Logs in, continues to the file list and opens the only file.
void open_endpoints(const TmuxPane& pane, const HostedService& service) {
  log_in_and_continue(pane, service.url());
  ASSERT_TRUE(pane.wait_for("./readme-legacy.json")) << pane.capture();
  ASSERT_TRUE(pane.wait_for("Endpoints: 36")) << pane.capture();
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("Endpoints (36/36)")) << pane.capture();
}

TEST(TamsoInitSteps, FilterScrollChooseTypeAndCheckTheServer) {
  HostedService service;
  ChildServer api({TAMSO_DEMO_API_PATH});
  TmuxPane pane(TAMSO_INIT_PROGRAM, {}, 100, 30);
  fs::copy_file(fs::path(OAS_EXAMPLES_DIR) / "readme-legacy.json", pane.dir() / "readme-legacy.json");
  open_endpoints(pane, service);

  pane.send_keys({"-l", "/categories"});
  ASSERT_TRUE(pane.wait_for("Endpoints (6/36)")) << pane.capture();
  pane.send_keys({"Escape"});
  ASSERT_TRUE(pane.wait_for("Type to filter")) << pane.capture();  // an Esc right before a letter reads as Alt
  pane.send_keys({"-l", "owlbot"});  // a letter starts the filter; the operation id matches
  ASSERT_TRUE(pane.wait_for("Endpoints (1/36)")) << pane.capture();
  EXPECT_NE(pane.capture().find("POST     /owlbot/ask"), std::string::npos) << pane.capture();
  pane.send_keys({"Escape"});
  ASSERT_TRUE(pane.wait_for("Endpoints (36/36)")) << pane.capture();

  // Past the last visible row the list follows the selection down to the last operation.
  for (int i = 0; i < 35; ++i) pane.send_keys({"Down"});
  ASSERT_TRUE(pane.wait_for(">  DELETE   /version/{versionId}")) << pane.capture();
  EXPECT_EQ(pane.capture().find("   GET      /api-registry/{uuid}"), std::string::npos) << pane.capture();

  pane.send_keys({"-l", "getcategory"});
  ASSERT_TRUE(pane.wait_for("Endpoints (2/36)")) << pane.capture();
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("Parameter Input")) << pane.capture();
  ASSERT_TRUE(pane.wait_for("Path Parameters")) << pane.capture();
  pane.send_keys({"-l", "general"});
  pane.send_keys({"Down"});  // the header parameter shared through a $ref keeps its example
  pane.send_keys({"Down"});
  pane.send_keys({"-l", "ada"});
  pane.send_keys({"Down"});
  pane.send_keys({"-l", "hunter2"});
  ASSERT_TRUE(pane.wait_for("▶ ●●●●●●●●")) << pane.capture();  // seven typed and the cursor cell
  std::string screen = pane.capture();
  EXPECT_EQ(screen.find("hunter2"), std::string::npos) << screen;
  EXPECT_NE(screen.find("      general"), std::string::npos) << screen;
  EXPECT_NE(screen.find("    ada"), std::string::npos) << screen;
  EXPECT_NE(screen.find("│  x-readme-version "), std::string::npos) << screen;

  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("Configure Plugins & Test Data")) << pane.capture();
  ASSERT_TRUE(pane.wait_for("About")) << pane.capture();
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("Configure Server URL")) << pane.capture();

  pane.send_keys({"-l", "htp//x"});
  ASSERT_TRUE(pane.wait_for("✗ Invalid URL: relative URL without a base")) << pane.capture();
  pane.send_keys({"Enter"});  // refused: the message stays, the step stays
  EXPECT_NE(pane.capture().find("Configure Server URL"), std::string::npos);
  for (int i = 0; i < 6; ++i) pane.send_keys({"BSpace"});
  pane.send_keys({"-l", api.url()});
  ASSERT_TRUE(pane.wait_for(" ✓ Server is responding")) << pane.capture();
  for (std::size_t i = 0; i < api.url().size(); ++i) pane.send_keys({"BSpace"});
  pane.send_keys({"-l", "http://127.0.0.1:9"});
  ASSERT_TRUE(pane.wait_for(" ⚠ Server did not respond")) << pane.capture();
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("Review Configuration")) << pane.capture();
  pane.send_keys({"C-x"});
  EXPECT_EQ(pane.wait_exit(), 0);
}

// At the smallest size the wizard accepts, every field typed into stays in view and the step
// line keeps the current step with its neighbours: an operation with eight parameters in four
// places, more than the parameter box shows.
TEST(TamsoInitSteps, At80x24TheFocusedFieldAndTheCurrentStepStayInView) {
  HostedService service;
  TmuxPane pane(TAMSO_INIT_PROGRAM, {}, 80, 24);
  fs::copy_file(fs::path(OAS_EXAMPLES_DIR) / "parameters-extreme.json", pane.dir() / "parameters-extreme.json");
  log_in_and_continue(pane, service.url());
  ASSERT_TRUE(pane.wait_for("./parameters-extreme.json")) << pane.capture();
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("Endpoints (1/1)")) << pane.capture();
  ASSERT_TRUE(pane.wait_for("✓ File › ● Endpoint › · Params")) << pane.capture();
  // The details pane has two rows here; PageDown brings its last section up.
  EXPECT_EQ(pane.capture().find("Security"), std::string::npos) << pane.capture();
  for (int i = 0; i < 4; ++i) pane.send_keys({"NPage"});
  ASSERT_TRUE(pane.wait_for("Security")) << pane.capture();
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("Parameter Input")) << pane.capture();
  ASSERT_TRUE(pane.wait_for("✓ Endpoint › ● Params › · Plugins")) << pane.capture();

  const char* names[] = {"id", "id2", "queryParam", "queryParam2", "x-header-value", "x-header-data", "cookieString",
                         "cookieInt"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const std::string typed = "v" + std::to_string(i);
    pane.send_keys({"-l", typed});
    ASSERT_TRUE(pane.wait_for("▶ " + typed)) << names[i] << "\n" << pane.capture();
    // The field's name is on the row above its value, inside the box.
    const std::string screen = pane.capture();
    const std::size_t value = screen.find("▶ " + typed);
    const std::size_t name_row = screen.rfind('\n', screen.rfind('\n', value) - 1);
    EXPECT_NE(screen.substr(name_row, value - name_row).find("  " + std::string(names[i])), std::string::npos)
        << names[i] << "\n" << screen;
    pane.send_keys({"Down"});
  }
  // Down from the last field comes round to the first one, scrolled back into view.
  ASSERT_TRUE(pane.wait_for("▶ v0")) << pane.capture();
  pane.send_keys({"C-x"});
  EXPECT_EQ(pane.wait_exit(), 0);
}

}  // namespace
}  // namespace tamso::testing
