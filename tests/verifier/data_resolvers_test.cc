/*
 * Checks the resolvers that answer lookups by namespace and name, alone and chained in a
 * ResolverList. An answer takes one of three forms: a value, an empty optional that passes the
 * question to the next resolver, or an error that ends the search. Many cases test which form is
 * due, since mistaking one for another changes who is asked next. Lua functions run in a real
 * script engine, while plug-in calls go to a fake host whose handlers the tests set. The
 * environment tests work on the real process environment.
 */
#include "verifier/data_resolvers.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "script_engine/script_engine.h"
#include "support/logger.h"
#include "verifier/fake_plugin_host.h"
#include "verifier/verifier_fixture.h"

namespace tamso::verifier {
namespace {

using models::DataValue;
using plugin_manager::testing::FakePlugin;
using plugin_manager::testing::capability;

// The third argument of resolve_value is the value handed to a Lua function, as the echo test
// shows; these calls have none to give.
std::optional<DataValue> none() { return std::nullopt; }

/// Records of one log target while it lives.
class TargetLog {
 public:
  // Lowers the filter to Trace through the shared log functions, because a test expects a DEBUG
  // line too.
  explicit TargetLog(std::string target) : sink_(std::make_shared<Collect>(std::move(target))) {
    log::install(log::Filter(log::Level::Trace), nullptr);
    handle_ = log::add_sink(sink_);
  }
  // Installs a fixed set-up and not the one found at the start, so two of these objects must not
  // overlap.
  ~TargetLog() { log::install(log::Filter(log::Level::Info), log::make_console_sink(stderr, false)); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->lines;
  }

 private:
  struct Collect final : log::Sink {
    explicit Collect(std::string target) : target(std::move(target)) {}
    void write(const log::Record& record) override {
      std::lock_guard lock(mutex);
      // Records with structured fields are left out; the rest become lines such as "WARN trap".
      if (record.target == target && record.fields.empty()) {
        lines.push_back(std::string(log::level_name(record.level)) + " " + record.message);
      }
    }
    std::string target;
    mutable std::mutex mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Collect> sink_;
  log::SinkHandle handle_;
};

// The resolver table relies on the unset description and on the two levels under parameters.
models::Operation pet_operation() {
  models::Operation operation;
  operation.key = "get_pet";
  operation.target = "pets/getPet";
  operation.data.dataset = models::WithSpan<std::string>{"users", {}};
  operation.data.parameters = models::WithSpan<DataValue>{
      DataValue::map({{"a", DataValue::map({{"b", DataValue::integer(7)}})}}), {}};
  return operation;
}

TEST(EnvResolver, ReadsTheEnvNamespaceOnly) {
  ::setenv("TAMSO_RESOLVER_TEST", "value", 1);
  ::unsetenv("TAMSO_RESOLVER_UNSET");
  ::setenv("TAMSO_RESOLVER_BAD", "a\xff", 1);
  EnvResolver env;
  EXPECT_EQ(*env.resolve_value("env", "TAMSO_RESOLVER_TEST", none()), std::optional(DataValue::string("value")));
  // The namespace is compared with case: ENV is passed over, not refused.
  EXPECT_EQ(*env.resolve_value("ENV", "TAMSO_RESOLVER_TEST", none()), std::nullopt);
  // A variable that is not set is an error, not an empty answer, so no later resolver can supply
  // it.
  EXPECT_EQ(env.resolve_value("env", "TAMSO_RESOLVER_UNSET", none()).error().full(),
            "Did not find env variable 'TAMSO_RESOLVER_UNSET': environment variable not found");
  // The byte 0xff cannot occur in UTF-8; the message shows it escaped.
  EXPECT_EQ(env.resolve_value("env", "TAMSO_RESOLVER_BAD", none()).error().full(),
            "Did not find env variable 'TAMSO_RESOLVER_BAD': environment variable was not valid unicode: \"a\\xFF\"");
}

// Given values answer first, so a caller can hand a run its secrets without setenv; every other
// name still comes from the process environment.
TEST(EnvResolver, GivenValuesComeBeforeTheEnvironment) {
  ::setenv("TAMSO_RESOLVER_TEST", "from-process", 1);
  ::unsetenv("TAMSO_RESOLVER_GIVEN");
  EnvResolver env(std::make_shared<const GivenEnvironment>(
      GivenEnvironment{{"TAMSO_RESOLVER_GIVEN", "given"}, {"TAMSO_RESOLVER_TEST", "given-too"}}));
  EXPECT_EQ(*env.resolve_value("env", "TAMSO_RESOLVER_GIVEN", none()), std::optional(DataValue::string("given")));
  EXPECT_EQ(*env.resolve_value("env", "TAMSO_RESOLVER_TEST", none()), std::optional(DataValue::string("given-too")));
  EXPECT_EQ(*env.resolve_value("other", "TAMSO_RESOLVER_GIVEN", none()), std::nullopt);
  EXPECT_EQ(env.resolve_value("env", "TAMSO_RESOLVER_UNSET", none()).error().full(),
            "Did not find env variable 'TAMSO_RESOLVER_UNSET': environment variable not found");
  EXPECT_EQ(std::getenv("TAMSO_RESOLVER_GIVEN"), nullptr);
}

// The part before the first dot selects a field. "parameters.a.b" then walks a and b down to 7,
// while key ignores further parts. A known field that is unset answers null, which still ends a
// search; a name that is no field gives an empty optional.
TEST(OperationResolver, AnswersFromTheOperationInTheEmptyNamespace) {
  models::Operation bare;
  bare.key = "bare";
  OperationResolver resolver(pet_operation());
  OperationResolver bare_resolver(bare);
  struct Case {
    OperationResolver* resolver;
    std::string name;
    std::optional<DataValue> expected;
  };
  const Case cases[] = {
      {&resolver, "key", DataValue::string("get_pet")},
      {&resolver, "key.ignored.segments", DataValue::string("get_pet")},
      {&resolver, "target", DataValue::string("pets/getPet")},
      {&resolver, "dataset", DataValue::string("users")},
      {&resolver, "parameters.a.b", DataValue::integer(7)},
      {&resolver, "description", DataValue::null()},
      {&bare_resolver, "dataset", DataValue::null()},
      {&bare_resolver, "parameters", DataValue::null()},
      {&bare_resolver, "parameters.a.b", DataValue::null()},
      {&bare_resolver, "expected", DataValue::null()},
      {&resolver, "other", std::nullopt},
      {&resolver, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto answer = c.resolver->resolve_value("", c.name, none());
    // Reading the value of a failed answer would be undefined behaviour, hence the fatal check.
    ASSERT_TRUE(answer.has_value()) << c.name;
    EXPECT_EQ(*answer, c.expected) << c.name;
  }
  EXPECT_EQ(*resolver.resolve_value("op", "key", none()), std::nullopt);
  // With parameters present, a key that does not exist is an error, whereas the bare operation
  // above answers null for a path.
  EXPECT_EQ(resolver.resolve_value("", "parameters.x", none()).error().full(), "There is no entry with key 'x'");
}

TEST(ResolverList, FirstAnswerWinsAndAnErrorStopsTheSearch) {
  ::unsetenv("TAMSO_RESOLVER_UNSET");
  // Answers everything and counts its calls. Placed last, it stays at zero as long as an earlier
  // resolver gives a value or an error.
  struct Counting : models::DataResolver {
    ResolveAnswer resolve_value(std::string_view, std::string_view, const std::optional<DataValue>&) override {
      ++asked;
      return std::optional(DataValue::string("late"));
    }
    int asked = 0;
  };
  auto counting = std::make_shared<Counting>();
  ResolverList list;
  list.add(std::make_shared<EnvResolver>());
  list.add(std::make_shared<OperationResolver>(pet_operation()));
  list.add(counting);

  EXPECT_EQ(*list.resolve_value("", "key", none()), std::optional(DataValue::string("get_pet")));
  EXPECT_FALSE(list.resolve_value("env", "TAMSO_RESOLVER_UNSET", none()).has_value());
  EXPECT_EQ(counting->asked, 0);
  EXPECT_EQ(*list.resolve_value("other", "x", none()), std::optional(DataValue::string("late")));
  EXPECT_EQ(*ResolverList().resolve_value("env", "HOME", none()), std::nullopt);
}

// Loads one script with a function that returns its argument and one that fails. The checks are
// EXPECT because the ASSERT macros cannot be used in a constructor.
class LuaResolverTest : public ::testing::Test {
 protected:
  LuaResolverTest() {
    engine_ = std::make_shared<script_engine::ScriptEngine>(
        std::make_shared<models::EventBus>(), "0.0.13",
        script_engine::ScriptEnvironment{[](const std::string&) -> std::optional<std::string> { return std::nullopt; }});
    EXPECT_TRUE(engine_->init().has_value());
    const auto path = dir_.path() / "helpers.lua";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is loaded. Level 0 in error() keeps Lua from adding the script position, which leaves the
    // bare text "it broke".
    std::ofstream(path) << "return { exported_functions = {\n"
                           "  echo = function(arg) return arg end,\n"
                           "  boom = function() error('it broke', 0) end,\n"
                           "} }\n";
    EXPECT_TRUE(engine_->load_lua_script("helpers", path).has_value());
  }
  testing::ScratchDir dir_;
  std::shared_ptr<script_engine::ScriptEngine> engine_;
};

TEST_F(LuaResolverTest, CallsExportedFunctionsOfKnownNamespaces) {
  LuaFunctionResolver resolver({{"helpers", ""}}, engine_);
  EXPECT_EQ(*resolver.resolve_value("helpers", "echo", DataValue::integer(3)), std::optional(DataValue::integer(3)));
  // An error raised by the script is an answer, carried as an error value; a function that does
  // not exist makes the call itself fail.
  EXPECT_EQ(*resolver.resolve_value("helpers", "boom", none()), std::optional(DataValue::error("it broke")));
  EXPECT_EQ(*resolver.resolve_value("other", "echo", none()), std::nullopt);
  EXPECT_EQ(resolver.resolve_value("helpers", "missing", none()).error().full(),
            "Failed to execute script function 'helpers:missing': No exported function 'missing' for namespace "
            "'helpers'");
  EXPECT_EQ(*LuaFunctionResolver({}, engine_).resolve_value("helpers", "echo", none()), std::nullopt);
}

TEST_F(LuaResolverTest, TestCaseLevelListHasNoOperationResolver) {
  const std::vector<models::SourceFile> sources{{"helpers", dir_.path() / "helpers.lua", std::nullopt, std::nullopt},
                                                {"api", dir_.path() / "api.yaml", std::nullopt, std::nullopt}};
  ResolverList list = build_data_resolvers(std::make_shared<testing::FakePluginHost>(), engine_, sources);
  EXPECT_EQ(list.size(), 2u);  // environment and the one Lua script; no value plug-ins
  EXPECT_EQ(*models::resolve_expressions_in_str("${helpers:echo}", DataValue::string("x"), list),
            DataValue::string("x"));
  // A name without a namespace is looked up in the empty one. With no operation resolver in the
  // list nobody answers, and the expression fails.
  EXPECT_EQ(models::resolve_expressions_in_str("${key}", none(), list).error().full(), "'' is not a known namespace");
}

// The entry pairs the source name with the directory part: scripts/a.lua gives "scripts", a bare
// a.lua gives "". The extension is compared with case, and a URL does not count as a path.
TEST(LuaScriptSource, OnlyPathsWithTheLuaExtension) {
  EXPECT_EQ(lua_script_source({"s", "scripts/a.lua", std::nullopt, std::nullopt}), (ScriptEntry{"s", "scripts"}));
  EXPECT_EQ(lua_script_source({"s", "a.lua", std::nullopt, std::nullopt}), (ScriptEntry{"s", ""}));
  EXPECT_EQ(lua_script_source({"s", "a.LUA", std::nullopt, std::nullopt}), std::nullopt);
  EXPECT_EQ(lua_script_source({"s", std::nullopt, "http://h/a.lua", std::nullopt}), std::nullopt);
}

class PluginResolverTest : public ::testing::Test {
 protected:
  std::shared_ptr<testing::FakePluginHost> host_ = std::make_shared<testing::FakePluginHost>();
};

TEST_F(PluginResolverTest, DataSetResolverAsksTheDataSetPlugin) {
  host_->add(std::make_shared<FakePlugin>("csv", "1.0.0"));
  std::vector<std::string> asked;
  // Two levels of failure are told apart: the inner error is the plug-in's own reply and reaches
  // the caller, while the outer one means that the call failed and ends as a warning with no
  // answer.
  host_->on_resolve_dataset = [&](plugin_manager::RunningPlugin& plugin, std::string_view ns,
                                  std::string_view name) -> Result<PluginResolveAnswer> {
    asked.push_back(fmt::format("{} {}:{}", plugin.key(), ns, name));
    if (name == "missing") return PluginResolveAnswer();
    if (name == "bad") return PluginResolveAnswer(std::unexpected(Error("no such column")));
    if (name == "trap") return fail("wasm trap");
    return testing::plugin_value(DataValue::string("v"));
  };
  DataSetResolver resolver({"data", "users", "csv"}, host_);
  TargetLog log("verifier::data_resolvers");

  EXPECT_EQ(*resolver.resolve_value("dataset", "name", none()), std::optional(DataValue::string("v")));
  EXPECT_EQ(*resolver.resolve_value("admins", "name", none()), std::optional(DataValue::string("v")));
  EXPECT_EQ(*resolver.resolve_value("dataset", "missing", none()), std::nullopt);
  EXPECT_EQ(resolver.resolve_value("dataset", "bad", none()).error().full(), "no such column");
  EXPECT_EQ(*resolver.resolve_value("dataset", "trap", none()), std::nullopt);
  // The namespace "dataset" stands for the data set in use and reaches the plug-in as users;
  // admins goes through unchanged.
  EXPECT_EQ(asked, (std::vector<std::string>{"csv:1.0.0 users:name", "csv:1.0.0 admins:name",
                                             "csv:1.0.0 users:missing", "csv:1.0.0 users:bad",
                                             "csv:1.0.0 users:trap"}));

  EXPECT_EQ(*DataSetResolver({"data", "users", ""}, host_).resolve_value("dataset", "name", none()), std::nullopt);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"WARN Failed to call plugin csv: wasm trap",
                                                   "DEBUG Failed to locate plugin with name ''"}));
}

// The first plug-in traps, refuses or has no answer, depending on the namespace. A trap is logged
// and an empty answer is not, but both lead on to the second plug-in; a refusal ends the search.
TEST_F(PluginResolverTest, ValuePluginsAreAskedInTurnAndFailedCallsSkipped) {
  host_->add(std::make_shared<FakePlugin>("a-values", "1", std::vector{capability(4, "a")}));
  host_->add(std::make_shared<FakePlugin>("b-values", "1", std::vector{capability(4, "b")}));
  std::vector<DataValue> operations;
  host_->on_resolve_value = [&](plugin_manager::RunningPlugin& plugin, std::string_view ns, std::string_view name,
                                const DataValue& operation) -> Result<PluginResolveAnswer> {
    operations.push_back(operation);
    const bool first = plugin.key() == "a-values:1";
    if (ns == "fail-first" && first) return fail("trap");
    if (ns == "error" && first) return PluginResolveAnswer(std::unexpected(Error("refused")));
    if (first) return PluginResolveAnswer();
    return testing::plugin_value(DataValue::string(fmt::format("{}:{}", ns, name)));
  };
  TargetLog log("verifier::data_resolvers");
  // No script engine is needed, because no sources are given.
  ResolverList list = resolve_data_values(pet_operation(), {}, std::nullopt, host_, nullptr);

  EXPECT_EQ(*list.resolve_value("fail-first", "x", none()), std::optional(DataValue::string("fail-first:x")));
  EXPECT_EQ(*list.resolve_value("plain", "y", none()), std::optional(DataValue::string("plain:y")));
  EXPECT_EQ(list.resolve_value("error", "z", none()).error().full(), "refused");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"WARN Plugin 'a-values' failed to resolve value: trap"}));
  EXPECT_EQ(operations.front(), pet_operation().to_data_value());
  // The operation itself answers before any plug-in is asked.
  EXPECT_EQ(*list.resolve_value("", "key", none()), std::optional(DataValue::string("get_pet")));
}

// No csv plug-in is added to the host, so the data set resolver has nobody to ask and gives an
// empty answer. This must not be an error, or the value plug-in would not get its turn.
TEST_F(PluginResolverTest, DataSetOfAPluginThatDoesNotRunFallsThroughToValuePlugins) {
  host_->add(std::make_shared<FakePlugin>("values", "1", std::vector{capability(4, "v")}));
  host_->on_resolve_value = [](plugin_manager::RunningPlugin&, std::string_view, std::string_view,
                               const DataValue&) -> Result<PluginResolveAnswer> {
    return testing::plugin_value(DataValue::string("from values"));
  };
  ResolverList list =
      resolve_data_values(pet_operation(), {}, DataSetRef{"data", "users", "csv:9.9"}, host_, nullptr);
  EXPECT_EQ(*list.resolve_value("dataset", "x", none()), std::optional(DataValue::string("from values")));
}

}  // namespace
}  // namespace tamso::verifier
