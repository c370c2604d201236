// Usage events of the wizard: the step events at the transitions that complete a step, with the
// plug-ins of the screen shown; the prompt event's details; and real events reaching a metrics
// sink on 127.0.0.1 without the wizard waiting for them.

#include "wizard/step_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "app_fixture.h"
#include "auth/temp_dir.h"
#include "support/loopback_server.h"

namespace tamso::wizard {
namespace {

using nlohmann::json;
using testing::key;
using testing::make_app;
using tui::KeyCode;

// One captured call of the usage event sender, kept as JSON so that a whole event can be compared
// with a literal.
struct Sent {
  json details;
  bool wait = false;
};

// Puts the event's name among its fields under "event", so one comparison covers both. As whole
// objects are compared, an unexpected extra field fails a test just as a missing one does. The
// event must yield fields, since the result is dereferenced unchecked.
json details_of(const analytics::Event& event) {
  json fields = *analytics::event_fields_json(event);
  fields["event"] = analytics::event_name(event);
  return fields;
}

// The run always has one test case, so `failed` is either 0 for a passing run or 1 for a failing
// one.
verifier::VerificationRun run_with_failures(std::uint64_t failed) {
  verifier::VerificationRun run;
  run.stats.testcases = 1;
  run.stats.testcases_failed = failed;
  return run;
}

// Makes the review state kept as the pending run, with the given plug-ins in order. It sets no
// test case path, which matters for the file name in the verify events.
ReviewState pending(std::vector<std::string> plugins) {
  ReviewState state{.draft = {.spec_path = "specs/pets.yaml", .server_url = "http://127.0.0.1:8080"}};
  for (auto& name : plugins) state.draft.plugins.push_back({.name = std::move(name)});
  return state;
}

TEST(StepEvents, SentAtTheTransitionsThatCompleteAStep) {
  struct Case {
    const char* name;
    std::function<void(App&)> act;
    // The events in sending order; an empty list means that the action must send nothing.
    std::vector<json> events;
  };
  const AuthState logged_in{.status = {.tenant_url = "https://tenant.example"}, .mode = AuthMode::Status};
  const Case cases[] = {
      {"leaving Auth forward",
       [&](App& app) {
         app.screen = logged_in;
         app.handle_key(key(KeyCode::Enter));
       },
       {{{"event", "Tamso Project Initialized"}, {"contract_step_completed", "auth"}}}},
      {"going back from Auth", [&](App& app) {
         app.screen = logged_in;
         app.handle_key(key(KeyCode::Esc));
       }, {}},
      {"the OpenAPI file parsed",
       [](App& app) {
         // Only the last part of the path is reported: "specs/Pets.V2.yaml" becomes
         // "Pets.V2.yaml", with its case and inner dot kept and the directory left out.
         app.handle_background_results(AppEvent::OpenApiParsed{.path = "specs/Pets.V2.yaml"});
       },
       {{{"event", "Tamso Project Initialized"},
         {"contract_step_completed", "file"},
         {"contract_files_used", {"Pets.V2.yaml"}}}}},
      {"a run with a failed test case",
       [](App& app) {
         app.screen = TestExecutionState{.testcase_path = "tests/pets.testcase.yaml"};
         // The pending run has a plug-in, yet the expected verify event has no "contract_plugins"
         // field. The file name comes from the execution screen's path, again without its
         // directory.
         app.pending_run = pending({"oas"});
         // Has to equal the number passed with ExecutionFinished below, which ties the result to
         // the run in progress.
         app.current_run = 1;
         app.handle_background_results(AppEvent::ExecutionFinished{run_with_failures(1), 1});
       },
       {{{"event", "Tamso Project Initialized"},
         {"contract_step_completed", "verify"},
         {"contract_files_used", {"pets.testcase.yaml"}},
         {"contract_initialization_status", "failure"}}}},
      {"a passing run finished on another screen",
       [](App& app) {
         // The screen is not the execution screen here, so no test case path is at hand and the
         // event names "unknown.testcase.yaml". The result still counts, because the run numbers
         // match.
         app.pending_run = pending({});
         app.current_run = 1;
         app.handle_background_results(AppEvent::ExecutionFinished{run_with_failures(0), 1});
       },
       {{{"event", "Tamso Project Initialized"},
         {"contract_step_completed", "verify"},
         {"contract_files_used", {"unknown.testcase.yaml"}},
         {"contract_initialization_status", "success"}}}},
      {"a run that was aborted",
       [](App& app) {
         // Neither a pending run nor a current run number is set, and the result carries no
         // number. Such a late result must not be reported as a completed verify step, even though
         // it holds a failure.
         app.handle_background_results(AppEvent::ExecutionFinished{run_with_failures(1)});
       },
       {}},
      {"an error and quitting", [](App& app) {
         app.handle_background_results(AppEvent::Error{"boom"});
         app.handle_key(testing::ctrl(U'x'));
       }, {}},
  };
  for (const Case& c : cases) {
    // Adds the case name to every failure in this iteration, including those from the checks
    // inside the loop below.
    SCOPED_TRACE(c.name);
    std::vector<Sent> sent;
    // The sender keeps a reference to `sent`, so `sent` is declared first and outlives the App.
    App app = make_app(Services{.send_usage_event = [&](analytics::Event event, bool wait) {
      sent.push_back({details_of(event), wait});
    }});
    c.act(app);
    std::vector<json> events;
    for (const Sent& s : sent) {
      events.push_back(s.details);
      EXPECT_FALSE(s.wait) << "the wizard never waits for a step event";
    }
    EXPECT_EQ(events, c.events);
  }
}

// Gives the screen and the pending run different plug-ins, so the result shows which source was
// used. For "server step" the screen's "oas" and "data" win over the pending "json".
TEST(StepEvents, PluginsComeFromTheScreenShownElseThePendingRun) {
  struct Case {
    const char* name;
    Screen screen;
    std::optional<ReviewState> pending;
    std::vector<std::string> plugins;
  };
  const Case cases[] = {
      {"server step", ServerConfigState{.draft = {.plugins = {{.name = "oas"}, {.name = "data"}}}}, pending({"json"}),
       {"oas", "data"}},
      {"review", pending({"oas", "json"}), pending({"data"}), {"oas", "json"}},
      {"another screen", TestExecutionState{}, pending({"data"}), {"data"}},
      {"nothing chosen yet", WelcomeState{}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    std::vector<json> sent;
    App app = make_app(Services{.send_usage_event = [&](analytics::Event event, bool) { sent.push_back(details_of(event)); }});
    app.screen = c.screen;
    app.pending_run = c.pending;
    EXPECT_EQ(step_plugin_names(app), c.plugins) << c.name;
    // Confirming the server sends two steps, both with the server step's plug-ins.
    app.track_step("server");
    // Called with the same screen still in place, so this second event must carry the same
    // plug-ins as the first.
    app.track_step("review");
    ASSERT_EQ(sent.size(), 2u);
    for (const json& details : sent) {
      // With nothing chosen the field is left out altogether, not sent as an empty list.
      if (c.plugins.empty()) EXPECT_FALSE(details.contains("contract_plugins")) << c.name;
      else EXPECT_EQ(details["contract_plugins"], c.plugins) << c.name;
    }
  }
}

TEST(StepEvents, PromptEventDetails) {
  struct Case {
    const char* word;
    std::optional<RunContext> context;
    json details;
  };
  // The source type is the specification's extension in lower case, so "OpenAPI.YAML" gives
  // "yaml". It is left out when there is no extension, and also when the extension is not valid
  // UTF-8, as with the \xff byte, which JSON text cannot hold.
  const Case cases[] = {
      {"fix", std::nullopt, {{"event", "Tamso Prompt Generated"}, {"contract_prompt_type", "fix"}}},
      {"generate",
       RunContext{.spec_path = "api/OpenAPI.YAML", .plugins = {"oas", "json"}},
       {{"event", "Tamso Prompt Generated"},
        {"contract_prompt_type", "generate"},
        {"contract_source_types", {"yaml"}},
        {"contract_plugins", {"oas", "json"}}}},
      {"fix", RunContext{.spec_path = "api/openapi"}, {{"event", "Tamso Prompt Generated"}, {"contract_prompt_type", "fix"}}},
      {"fix", RunContext{.spec_path = "api/openapi.y\xffml"},
       {{"event", "Tamso Prompt Generated"}, {"contract_prompt_type", "fix"}}},
  };
  for (const Case& c : cases) {
    std::vector<Sent> sent;
    // The `true` asks for waiting and must reach the sender unchanged, in contrast to the step
    // events, which pass false.
    send_prompt_event(c.word, c.context, true, [&](analytics::Event event, bool wait) {
      sent.push_back({details_of(event), wait});
    });
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].details, c.details);
    EXPECT_TRUE(sent[0].wait);
  }
}

// The real delivery: settings from a scratch configuration directory whose metrics endpoint is a
// sink on 127.0.0.1; no tenant and no login.
TEST(StepEvents, StepEventsReachALoopbackMetricsEndpoint) {
  support::testing::LoopbackServer sink([](const support::testing::RecordedRequest&) {
    return support::testing::Answer{200, "OK", {}, "{}"};
  });
  auth::testing::TempDir home;
  // Opening a file for writing does not create its directory, so this comes first. The stream
  // below is a temporary, which closes the file at the end of its statement, before any settings
  // are read.
  std::filesystem::create_directories(home.path() / ".config");
  std::ofstream(home.path() / ".config" / "tamso.config.toml")
      << "metrics_endpoint_url = \"" << sink.url() << "/metrics\"\n";
  // The process's variables as the settings loader reads them, put back when the test ends.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  const auto set = [&](const char* name, const std::optional<std::string>& value) {
    // The old value is copied into `saved` before the change, because the pointer from getenv may
    // become invalid once the variable is set again.
    const char* old = std::getenv(name);
    saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  };
  // Serves as a scope guard: a shared_ptr runs its deleter even for a null pointer. It is declared
  // after `saved`, so it runs while that list still exists, and before the first change, so an
  // early return from an ASSERT also restores the variables.
  std::shared_ptr<void> restore(nullptr, [&](void*) {
    // Goes backwards, so a variable that was set twice would end with its oldest value.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
      it->second ? ::setenv(it->first.c_str(), it->second->c_str(), 1) : ::unsetenv(it->first.c_str());
  });
  set("HOME", home.path().string());
  set("XDG_CONFIG_HOME", (home.path() / ".config").string());
  // Removed so that values from the machine running the test cannot affect the settings; what
  // counts is the scratch file.
  for (const char* name : {"MEROVANT_URL", "KELM_BROKER_BASE_URL", "MEROVANT_TOKEN", "KELM_BROKER_TOKEN",
                           "TAMSO_TENANT_URL", "TAMSO_TENANT_TOKEN"})
    set(name, std::nullopt);

  // Uses the real sender instead of a capturing lambda, so the events go out over HTTP to the
  // sink.
  App app = make_app(Services{.send_usage_event = deliver_usage_event});
  app.screen = AuthState{.status = {.tenant_url = "https://tenant.example"}, .mode = AuthMode::Status};
  app.handle_key(key(KeyCode::Enter));
  app.handle_background_results(AppEvent::OpenApiParsed{.path = "specs/pets.json"});

  // Sent from their own threads: wait for both to arrive, in any order.
  for (int tries = 0; tries < 1000 && sink.requests().size() < 2; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above gives up after 1000 waits of 10 ms, about ten seconds, and the count below then
  // fails instead of the test hanging. The list is fetched once, so the count and the loop look at
  // the same requests.
  const auto requests = sink.requests();
  ASSERT_EQ(requests.size(), 2u);
  std::set<std::string> steps;
  for (const auto& request : requests) {
    EXPECT_EQ(request.target, "/metrics");
    const json body = json::parse(request.body);
    EXPECT_EQ(body["eventName"], "Tamso Project Initialized");
    // This literal has to change together with the version the application reports.
    EXPECT_EQ(body["platformDetails"]["appVersion"], "0.1.4");
    // The screen's status names a tenant, but the settings hold neither tenant nor token, and no
    // user details are expected.
    EXPECT_FALSE(body.contains("userDetails"));
    steps.insert(body["eventDetails"]["contract_step_completed"].get<std::string>());
  }
  // A set, because the arrival order is open. With exactly two requests, both names being present
  // also rules out one step being sent twice.
  EXPECT_EQ(steps, (std::set<std::string>{"auth", "file"}));
}

}  // namespace
}  // namespace tamso::wizard
