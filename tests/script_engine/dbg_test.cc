/*
 * Checks the debug text of Lua values. format_value expands tables entry by entry and can fail on
 * depth, while debug_value gives a short form with an address for tables and functions.
 */
#include "script_engine/dbg.h"

#include "script_engine/lua_fixture.h"

namespace tamso::script_engine {
namespace {

class Dbg : public testing::LuaFixture {
 protected:
  // A failure comes back as text with "error: " in front, so tests compare both outcomes the same
  // way.
  std::string render(const std::string& expression) {
    push(expression);
    Result<std::string> text = format_value(L, -1, 0);
    lua_pop(L, 1);
    return text ? *text : "error: " + text.error().full();
  }
};

// The word before the parenthesis tells 2.0 from 2, since the fraction is not printed. Strings
// that are not UTF-8 are shown as byte values: 'h\255' gives [104, 255].
TEST_F(Dbg, RendersScalarsInTheirDebugForm) {
  struct Case {
    std::string expression, expected;
  } cases[] = {
      {"nil", "Nil"},
      {"true", "Boolean(true)"},
      {"5", "Integer(5)"},
      {"2.0", "Number(2)"},
      {"1.5", "Number(1.5)"},
      {"1e21", "Number(1000000000000000000000)"},
      {"'say \"hi\"\\n\\t\\\\'", R"(String("say \"hi\"\n\t\\"))"},
      {"'\\1'", R"(String("\u{1}"))"},
      {"'h\\255'", "String([104, 255])"},
      {"print", "Function(unknown, C)"},
      {"function() end", "Function(unknown, Lua)"},
      {"load('return 1')", "Function(unknown, main)"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.expression), c.expected) << c.expression;
}

// Each level indents by two spaces. An empty table still has both line breaks, which leaves a
// blank line.
TEST_F(Dbg, RendersTablesOneEntryALine) {
  struct Case {
    std::string expression, expected;
  } cases[] = {
      {"{}", "Table(\n\n)"},
      {"{name = 'x'}", "Table(\n  String(\"name\") => String(\"x\")\n)"},
      {"{inner = {1}}", "Table(\n  String(\"inner\") => Table(\n    Integer(1) => Integer(1)\n  )\n)"},
      {"{[print] = false}", "Table(\n  Function(unknown, C) => Boolean(false)\n)"},
  };
  for (const auto& c : cases) EXPECT_EQ(render(c.expression), c.expected) << c.expression;
}

TEST_F(Dbg, TableWithSeveralEntriesJoinsThemWithCommas) {
  const std::string text = render("{1, 2}");
  EXPECT_EQ(text, "Table(\n  Integer(1) => Integer(1),\n  Integer(2) => Integer(2)\n)");
}

// A cycle is marked in the text and is not an error, unlike in the conversions. The loop from 2 to
// 257 adds 256 levels to the first table, one more than allowed.
TEST_F(Dbg, MarksCyclesAndRefusesExcessiveNesting) {
  EXPECT_EQ(render("(function() local t = {}; t.t = t; return t end)()"),
            "Table(\n  String(\"t\") => Table(<cycle>)\n)");
  EXPECT_EQ(render("(function() local t = {}; for i = 2, 257 do t = {t} end; return t end)()"),
            "error: Lua table is nested deeper than 256 levels");
}

// The pushed values stay on the stack; -1 addresses the newest each time.
TEST_F(Dbg, DebugValueNamesTheKindOfReferenceValues) {
  push("{}");
  EXPECT_TRUE(debug_value(L, -1).starts_with("Table(0x"));
  push("print");
  EXPECT_TRUE(debug_value(L, -1).starts_with("Function(0x"));
  push("'on'");
  EXPECT_EQ(debug_value(L, -1), "String(\"on\")");
}

}  // namespace
}  // namespace tamso::script_engine
