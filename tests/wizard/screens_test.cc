// The Auth and OpenAPI selection screens drawn at 80x24 on the in-memory backend.

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "tui/terminal.h"
#include "tui/test_backend.h"
#include "wizard/auth_screen.h"
#include "wizard/openapi_screen.h"

namespace tamso::wizard {
namespace {

using testing::make_app;
using tui::Named;

// Keeps the rows as text for comparing content, and the backend for looking up the symbol, colour
// and style of a single cell.
struct Drawn {
  std::vector<std::string> lines;
  tui::TestBackend backend;
};

// Drawn after the tick that precedes every draw, from the spinner frame `spinner`.
Drawn draw(Screen screen, std::uint64_t spinner = 0) {
  App app = make_app();
  app.screen = std::move(screen);
  app.spinner_frame = spinner;
  // The tick moves the spinner on by one before the drawing, so a start at 0 shows "⠙", and a
  // start at 9 comes round to "⠋".
  app.tick(tui::Rect{0, 0, 80, 24});
  tui::TestBackend backend(80, 24);
  auto terminal = tui::Terminal::create(backend).value();
  EXPECT_TRUE(terminal.draw([&](tui::Frame& f) { app.draw(f); }));
  // Both parts are copies, so the result can be used after the app and the terminal are gone.
  return {backend.lines(), backend};
}

// Drawn rows are padded with blanks to the screen's width; cutting them lets a test write just the
// visible text.
std::string trimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The text between a box's side borders on a row, without trailing blanks.
std::string inside(const std::string& line) {
  // The border glyph takes three bytes in UTF-8, which is where the 3s in the last line come from.
  // With two boxes on a row, the text reaches from the first border to the last.
  const std::size_t left = line.find("│");
  const std::size_t right = line.rfind("│");
  // Without a border, or with a single one, there is no inside, and the whole row is returned.
  if (left == std::string::npos || right == left) return trimmed(line);
  return trimmed(line.substr(left + 3, right - left - 3));
}

// Columns [x0, x1) of row y, as text.
std::string cells(const Drawn& d, std::uint16_t y, std::uint16_t x0, std::uint16_t x1) {
  // Works by column and not by byte offset, since glyphs such as "│" or "✗" fill one column but
  // several bytes.
  std::string text;
  for (std::uint16_t x = x0; x < x1; ++x) text += d.backend.screen().at(x, y).symbol;
  return text;
}

constexpr std::uint16_t kBody = 4;  // header rows 0-2, step line 3

TEST(AuthScreen, LoadingShowsTheSpinnerOnTheSecondRow) {
  const Drawn d = draw(AuthState{}, 0);
  EXPECT_EQ(trimmed(d.lines[kBody]), "");
  EXPECT_EQ(trimmed(d.lines[kBody + 1]), "⠙ Checking authentication…");
  EXPECT_EQ(d.backend.screen().at(0, kBody + 1).fg, tui::Color(Named::Cyan));
  // The key hints sit at the right edge: 59 blanks and 20 columns of text make 79, and the last
  // column is a blank that was trimmed.
  EXPECT_EQ(trimmed(d.lines[21]), std::string(59, ' ') + " ␛/⌫  Back  ^X  Exit");
}

TEST(AuthScreen, StatusViewShowsTheStoredLogin) {
  // The time falls 20 seconds after 22:13, and the screen shows whole minutes.
  const AuthStatusInfo login{.tenant_url = "https://t.example/", .user_name = "Ada", .user_email = "ada@example.com",
                             .expires_at = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000))};
  const Drawn d = draw(AuthState{.status = login, .mode = AuthMode::Status});
  const std::vector<std::string> box = {"", "✓ Authenticated", "URL:     https://t.example/", "User:    Ada (ada@example.com)",
                                        "Expires: 2023-11-14 22:13 UTC", ""};
  EXPECT_NE(d.lines[kBody].find("Current Authentication"), std::string::npos);
  // Filled rows are compared without their two-column indent. An empty row has nothing to skip,
  // and `substr(2)` on an empty string would throw.
  for (std::size_t i = 0; i < box.size(); ++i) EXPECT_EQ(inside(d.lines[kBody + 1 + i]).substr(box[i].empty() ? 0 : 2), box[i]) << i;
  EXPECT_EQ(d.lines[kBody + 7].substr(0, 3), "└");  // an 8-row box
  EXPECT_EQ(trimmed(d.lines[kBody + 9]), "  Press Enter to continue, or press u to update credentials.");

  // Without a stored login the box is three rows taller, and the line below it no longer offers
  // Enter to continue.
  const Drawn none = draw(AuthState{.mode = AuthMode::Status});
  EXPECT_EQ(none.lines[kBody + 10].substr(0, 3), "└");  // an 11-row box
  EXPECT_EQ(trimmed(none.lines[kBody + 12]), "  Press u to update credentials.");
}

TEST(AuthScreen, EditFormMasksTheTokenAndSizesItsRows) {
  // A token made of one repeated letter is easy to look for: any unmasked piece of it would show
  // as a run of k.
  AuthState auth{.tenant_url = "https://t.example", .token = std::string(40, 'k'), .url_source = "MEROVANT_URL",
                 .token_source = "MEROVANT_TOKEN", .focus = AuthField::Token, .mode = AuthMode::Edit};
  auth.url_cursor = 17;
  // Also at the end. The cursor cell is therefore at column 53: one for the border, 12 for the
  // label and 40 for the stars.
  auth.token_cursor = 40;
  const Drawn d = draw(auth);
  // At 80x24 the snippet's first line wraps onto a second row, which the form's leading empty
  // line gives way to.
  const std::vector<std::string> form = {"  Visit t.example/settings/api-tokens for your API token", "",
                                         "  Base URL: https://t.example", "    from $MEROVANT_URL",
                                         "  Token:    " + std::string(40, '*'), "    from $MEROVANT_TOKEN"};
  for (std::size_t i = 0; i < form.size(); ++i) EXPECT_EQ(inside(d.lines[kBody + 1 + i]), form[i]) << i;
  EXPECT_EQ(d.lines[kBody + 7].substr(0, 3), "└");  // 8 rows with both sources
  // Looks at the whole screen and not just the form, so the token must not turn up in the snippet
  // panel either.
  for (const std::string& line : d.lines) EXPECT_EQ(line.find("kkkk"), std::string::npos);
  // The cursor after the text is a highlighted blank.
  EXPECT_EQ(d.backend.screen().at(1 + 12 + 40, kBody + 5).style(),
            (tui::Style{.fg = Named::Black, .bg = Named::White, .add = tui::Modifier::Bold | tui::Modifier::Underline}));
  EXPECT_NE(d.lines[kBody + 9].find("Add to tamso.config"), std::string::npos);
  EXPECT_EQ(inside(d.lines[kBody + 11]), "Merovant access:");
  EXPECT_EQ(inside(d.lines[kBody + 13]), "  [tenant]");
  EXPECT_EQ(inside(d.lines[kBody + 14]), "  url = \"https://t.example\"");
  EXPECT_EQ(trimmed(d.lines[kBody + 16]), "  Tab to snippet panel, then c to copy.");

  // Without sources the form has 7 rows; without a URL there is no snippet and no copy hint.
  const Drawn empty = draw(AuthState{.mode = AuthMode::Edit});
  EXPECT_EQ(empty.lines[kBody + 6].substr(0, 3), "└");
  for (const std::string& line : empty.lines) EXPECT_EQ(line.find("tamso.config"), std::string::npos);
}

// Without credential sources the form takes rows `kBody` to `kBody + 6`, so the check's row comes
// directly below it.
TEST(AuthScreen, CheckRowFollowsTheCheck) {
  struct Case {
    const char* name;
    CredentialCheck check;
    AuthStatusInfo status;
    std::string row;
    Named colour;
  };
  // The account comes from `status` and the outcome from `check`. The address in brackets is left
  // out, brackets included, when it is not known.
  const Case cases[] = {
      {"checking", {.kind = CredentialCheck::Kind::Checking}, {}, "⠙ Validating credentials…", Named::Cyan},
      {"valid with a name only", {.kind = CredentialCheck::Kind::Valid}, {.tenant_url = "https://t/", .user_name = "Ada"},
       " ✓ Credentials valid — Ada", Named::Green},
      {"valid with both", {.kind = CredentialCheck::Kind::Valid},
       {.tenant_url = "https://t/", .user_name = "Ada", .user_email = "a@x"}, " ✓ Credentials valid — Ada (a@x)", Named::Green},
      {"invalid", {.kind = CredentialCheck::Kind::Invalid, .message = "network error: refused"}, {},
       " ✗ network error: refused", Named::Red},
  };
  for (const Case& c : cases) {
    const Drawn d = draw(AuthState{.status = c.status, .check = c.check, .mode = AuthMode::Edit});
    EXPECT_EQ(trimmed(d.lines[kBody + 7]), c.row) << c.name;
    // Column 1 holds the mark in the rows that begin with a blank, and the blank after the spinner
    // in the first case, which has the spinner's colour.
    EXPECT_EQ(d.backend.screen().at(1, kBody + 7).fg, tui::Color(c.colour)) << c.name;
  }
}

TEST(OpenApiScreen, ScanningAndEmptyStates) {
  const Drawn scanning = draw(OpenApiSelectState{.scanning = true}, 9);
  const std::string spinner_row = inside(scanning.lines[12]);
  // The text is centred, so the blanks before it are skipped instead of counted.
  EXPECT_EQ(spinner_row.substr(spinner_row.find_first_not_of(' ')), "⠋ Scanning for OpenAPI files...");
  EXPECT_NE(scanning.lines[kBody].find("OpenAPI Files"), std::string::npos);

  const Drawn empty = draw(OpenApiSelectState{});
  std::vector<std::string> rows;
  for (std::size_t y = kBody + 1; y < kBody + 5; ++y) {
    std::string row = inside(empty.lines[y]);
    const std::size_t first = row.find_first_not_of(' ');
    // A blank row has no first character to start from, and `substr` with npos would throw.
    rows.push_back(first == std::string::npos ? "" : row.substr(first));
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"", "No OpenAPI files found in this directory.", "",
                                            "Press 'r' to retry scan or '^X' to quit."}));
  EXPECT_NE(empty.lines[21].find(" r  Retry Scan "), std::string::npos);
}

TEST(OpenApiScreen, ListsFilesWithTitlesAndPreviewsTheSelectedOne) {
  // Twelve paths are more than the preview lists: it shows eight and sums up the other four as "(4
  // more)".
  init::FilePreview pets{.path = "a.yaml", .title = "Pet Store", .version = "1.0", .operation_count = 14};
  for (int i = 1; i <= 12; ++i) pets.paths.push_back("/p" + std::to_string(i));
  // `b.yaml` has neither a preview nor an error, which is how a file still being parsed looks.
  const OpenApiSelectState state{.files = {"a.yaml", "b.yaml"}, .previews = {{"a.yaml", pets}}, .selected = 0};
  const Drawn d = draw(state);
  // 40 columns: the row fills the list's inside, the title against the right border.
  EXPECT_EQ(cells(d, kBody + 1, 0, 40), "│> ./a.yaml" + std::string(19, ' ') + "Pet Store│");
  // Counts up to 40 columns as well: 11 for border and name, 16 blanks, 12 for the note and 1 for
  // the border.
  EXPECT_EQ(cells(d, kBody + 2, 0, 40), "│  ./b.yaml" + std::string(16, ' ') + "(parsing...)│");
  EXPECT_EQ(d.backend.screen().at(3, kBody + 1).style(),
            (tui::Style{.fg = Named::Black, .bg = Named::Cyan, .add = tui::Modifier::Bold}));
  EXPECT_EQ(d.backend.screen().at(3, kBody + 2).fg, tui::Color(Named::DarkGray));

  std::vector<std::string> preview;
  // The right pane has its borders at columns 40 and 79, and 41 to 78 is what lies between them.
  for (std::uint16_t y = kBody + 1; y < kBody + 16; ++y) preview.push_back(trimmed(cells(d, y, 41, 79)));
  EXPECT_EQ(preview[0], "  Title    Pet Store");
  EXPECT_EQ(preview[1], "  Version  1.0");
  EXPECT_EQ(preview[3], "  (no description)");
  EXPECT_EQ(preview[5], "  Paths");
  EXPECT_EQ(preview[6], "    /p1");
  EXPECT_EQ(preview[13], "    /p8");
  EXPECT_EQ(preview[14], "    ... (4 more)");  // the rest of the preview is below the box at 24 rows

  OpenApiSelectState other = state;
  // The selected file has no preview yet, so the pane shows a notice; the text of the notice
  // changes once a scan is running too.
  other.selected = 1;
  EXPECT_EQ(trimmed(cells(draw(other), kBody + 2, 41, 79)), "Parsing...");
  other.scanning = true;
  const Drawn scanning = draw(other);
  // The scan notice takes the row after the two files, so files found so far stay visible.
  EXPECT_EQ(trimmed(cells(scanning, kBody + 3, 1, 39)), "  Scanning for more files...");
  EXPECT_EQ(trimmed(cells(scanning, kBody + 2, 41, 79)), "Loading...");
}

// A file that cannot be loaded shows why in its row (the innermost reason, cut to the room left)
// and in the preview (the whole text, wrapped, cut where the pane ends).
TEST(OpenApiScreen, FilesThatFailToLoadShowTheirError) {
  const Error shortly = Error("bad").context("Failed to parse YAML OpenAPI document: a.yaml.");
  const Error duplicate = Error("Duplicate mapping key 'x' at line 3 column 1")
                              .context("Failed to parse YAML OpenAPI document: b.yaml. Ensure the file contains valid "
                                       "YAML and a valid OpenAPI 3.x specification.");
  // 2000 letters without a space cannot be wrapped at words and are far more than the pane holds,
  // so both the row and the pane have to cut them.
  const Error endless = Error(std::string(2000, 'z')).context("Failed to read OpenAPI file: c.yaml.");
  OpenApiSelectState state{.files = {"a.yaml", "b.yaml", "c.yaml"},
                           .preview_errors = {{"a.yaml", shortly}, {"b.yaml", duplicate}, {"c.yaml", endless}},
                           .selected = 1};
  const Drawn d = draw(state);
  EXPECT_EQ(cells(d, kBody + 1, 0, 40), "│  ./a.yaml" + std::string(23, ' ') + "✗ bad│");
  // The reason stands against the right border at column 39, so its three letters fill 36 to 38.
  EXPECT_EQ(d.backend.screen().at(36, kBody + 1).fg, tui::Color(Named::Red));
  EXPECT_NE(d.backend.screen().at(3, kBody + 1).fg, tui::Color(Named::DarkGray));  // no longer dimmed as pending
  // Name, blanks and mark use 14 columns, the border one, and 25 remain for the reason. Longer
  // text is cut to 24 characters and "…".
  EXPECT_EQ(cells(d, kBody + 2, 0, 40), "│> ./b.yaml ✗ Duplicate mapping key 'x…│");
  std::vector<std::string> preview;
  for (std::uint16_t y = kBody + 1; y < kBody + 16; ++y) preview.push_back(trimmed(cells(d, y, 41, 79)));
  // The outer message and the reason are joined with a colon, hence ".:" after the full stop. The
  // rows left over below the text stay empty.
  EXPECT_EQ(preview, (std::vector<std::string>{"", "  Cannot load this file", "",
                                               "  Failed to parse YAML OpenAPI", "  document: b.yaml. Ensure the file",
                                               "  contains valid YAML and a valid", "  OpenAPI 3.x specification.:",
                                               "  Duplicate mapping key 'x' at line 3", "  column 1", "", "", "", "", "", ""}));
  EXPECT_EQ(d.backend.screen().at(43, kBody + 4).fg, tui::Color(Named::Red));

  state.selected = 2;
  const Drawn cut = draw(state);
  EXPECT_EQ(trimmed(cells(cut, kBody + 3, 0, 40)), "│> ./c.yaml ✗ " + std::string(24, 'z') + "…│");
  // The last row inside the pane is full: 2 blanks, 35 letters and the "…" that marks the cut make
  // 38 columns.
  EXPECT_EQ(trimmed(cells(cut, kBody + 15, 41, 79)), "  " + std::string(35, 'z') + "…");
  // The bottom border is intact, so the long text did not run out of the pane.
  EXPECT_EQ(trimmed(cells(cut, kBody + 16, 41, 80)), "──────────────────────────────────────┘");
}

// Paths below the base are shown with "./", whether they were given as relative or absolute. An
// absolute path elsewhere, or one that starts with "..", stays as it is, since "./" would be
// misleading there.
TEST(OpenApiScreen, DisplayPathsAreRelativeToTheWorkingDirectory) {
  const std::filesystem::path base = "/work/project";
  EXPECT_EQ(display_path("api/pets.yaml", base), "./api/pets.yaml");
  EXPECT_EQ(display_path("/work/project/x.json", base), "./x.json");
  EXPECT_EQ(display_path("/elsewhere/x.json", base), "/elsewhere/x.json");
  EXPECT_EQ(display_path("../x.json", base), "../x.json");
}

}  // namespace
}  // namespace tamso::wizard
