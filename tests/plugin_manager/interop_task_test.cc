/*
 * Each test hands a ready-made task result to run_interop_task and checks how it ends: as a value,
 * as a task error carrying a plug-in's own data, or as a plain error with a message and causes.
 * Fake plug-ins stand in for real ones: a test first sets their on_data_format and on_continue
 * handlers, then runs the task, then reads what they recorded in calls and continued. A forward
 * gives the work away for good, while a yield expects the answer back together with the reference
 * data. The log is checked too, since its level and text differ between the two.
 */
#include "plugin_manager/interop_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugin_manager/fake_plugin.h"
#include "plugin_manager/fake_services.h"

namespace tamso::plugin_manager {
namespace {

using models::DataValue;
using testing::capability;
using testing::completed_err;
using testing::completed_ok;
using testing::ContinueCall;
using testing::FakePlugin;
using testing::FakeServicesTest;
using testing::forward_to;
using testing::pack;
using testing::map_of;
using testing::str;
using testing::unpack;
using testing::yield_to;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Three running fakes and one core entry share the catalogue that the tests resolve capabilities
// against. The handlers on the fakes start out unset, so a test sets those its path will reach.
class InteropTaskTest : public FakeServicesTest {
 protected:
  // json and yaml each declare the content type they serve. The "text" entry belongs to no
  // plug-in; its callback accepts text/plain, which lets a test reach a match that has nobody
  // behind it.
  InteropTaskTest() {
    oas_ = running("oas", {capability(2, "oas")});
    json_ = running("json", {capability(8, "json", {{"content-type", str("application/json")}})});
    yaml_ = running("yaml", {capability(8, "yaml", {{"content-type", str("application/yaml")}})});
    catalogue_.add_core_entry(models::CapabilityKind::data_format(), "text", DataValue::map());
    callbacks_.register_callback("handle_content_type",
                                 [](const DataValue& type) { return DataValue::boolean(type == str("text/plain")); });
  }

  // The originating plug-in is the one a yield at the top level returns to. It defaults to oas_,
  // which is why the expected log lines name oas:1.
  TaskOutcome<DataValue> run(wit::TaskResult task, std::shared_ptr<FakePlugin> origin = nullptr) {
    return run_interop_task(services(), origin ? origin : oas_, std::move(task));
  }

  // Level, target and the whole message must match exactly. A record with additional text does not
  // count, so a secret left in a trace line fails the check.
  bool logged(log::Level level, std::string_view message) const {
    return std::ranges::any_of(logs_.records(), [&](const log::Record& record) {
      return record.level == level && record.target == "plugin_manager::tasks" && record.message == message;
    });
  }

  std::shared_ptr<FakePlugin> oas_, json_, yaml_;
};

TEST_F(InteropTaskTest, CompletedTaskGivesItsValueOrATaskError) {
  // A map rather than a plain string, so that the trace line below also pins how nested values and
  // their types are written.
  const DataValue value = map_of({{"status", DataValue::integer(200)}});
  const auto ok = run(completed_ok(value));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, value);
  EXPECT_TRUE(logged(log::Level::Trace, R"(Task result: Ok(Map({"status": Integer(200)})))"));

  // A prepared request's credentials stay out of the trace, wherever they sit.
  ASSERT_TRUE(run(completed_ok(map_of({{"query", map_of({{"access_token", str("t1")}})}}))));
  // The key decides what is hidden: access_token sits one level down under "query" and its value
  // t1 is replaced, while the keys around it stay readable.
  EXPECT_TRUE(logged(log::Level::Trace, R"(Task result: Ok(Map({"query": Map({"access_token": [redacted]})})))"));
  ASSERT_TRUE(run(completed_ok(map_of({{"headers", map_of({{"X-API-Key", str("k1")}})}}))));
  EXPECT_TRUE(logged(log::Level::Trace, R"(Task result: Ok(Map({"headers": Map({"X-API-Key": [redacted]})})))"));

  // Each pair gives the data a plug-in failed with and the text made from it. Strings and error
  // values show their bare text, while maps and lists are rendered, so {"a": 1} reads as {a: 1}.
  const std::vector<std::pair<DataValue, std::string>> errors = {
      {str("boom"), "boom"},
      {DataValue::error("bad value"), "bad value"},
      {map_of({{"a", DataValue::integer(1)}}), "{a: 1}"},
      {DataValue::list({DataValue::integer(1), str("x")}), "[1, x]"},
  };
  for (const auto& [data, text] : errors) {
    const auto failed = run(completed_err(data));
    ASSERT_FALSE(failed.has_value());
    ASSERT_NE(failed.error().task_error(), nullptr);
    // The data must survive unchanged beside the text, because a caller can branch on the value
    // but not on its rendering.
    EXPECT_EQ(failed.error().task_error()->data_value, data);
    EXPECT_EQ(failed.error().message(), text);
    EXPECT_EQ(fmt::format("{}", failed.error()), text);
  }
}

TEST_F(InteropTaskTest, MalformedCompletedValueIsAnErrorNotATaskError) {
  // The list at the root points at node 3, which the node table next to it does not hold, so the
  // value cannot be rebuilt.
  wit::TaskResult task{wit::CompletedResult(std::unexpect, wit::WitDataValue{wit::DataValueInner::list({3}), {{}}})};
  const auto failed = run(std::move(task));
  ASSERT_FALSE(failed.has_value());
  // Although the plug-in completed with a failure, its value is unreadable. There is no data to
  // report, so the outcome must not pose as a task error.
  EXPECT_EQ(failed.error().task_error(), nullptr);
}

TEST_F(InteropTaskTest, ForwardToNobodyFailsWithUnsupportedCapability) {
  // The cases cover a known kind with an unclaimed key, a kind name that is not known and
  // therefore prints as other(9), a known kind that none of the fakes offers, and a match without
  // a plug-in.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"data-format", "text/x-none", "Unsupported capability data-format:text/x-none"},
      {"no-such-capability", "k", "Unsupported capability other(9):k"},
      {"data-values", "application/json", "Unsupported capability data-values:application/json"},
      // A core entry has no plug-in that could do the work.
      {"data-format", "text/plain", "Unsupported capability data-format:text/plain"},
  };
  for (const auto& [capability_name, key, message] : cases) {
    const auto failed = run(forward_to(capability_name, key, "parse", str("{}")));
    ASSERT_FALSE(failed.has_value());
    // error() is the plain-error side of the failure. No plug-in has answered at this point, so
    // there is no task data.
    ASSERT_NE(failed.error().error(), nullptr);
    EXPECT_EQ(failed.error().error()->full(), message);
    // A forward that finds nobody is logged at Debug; the same failure on a yield is logged at
    // Warn.
    EXPECT_TRUE(logged(log::Level::Debug, "Error resolving capability: " + message));
  }
  // json was asked whether it handles the types, never to do the work.
  EXPECT_THAT(json_->calls, ::testing::Each(::testing::StartsWith("supports(")));
}

TEST_F(InteropTaskTest, YieldToNobodyHandsTheErrorBackToTheYieldingPlugin) {
  // The handler echoes the error it was given, so the final value proves both that oas was asked
  // to continue and what it was told.
  oas_->on_continue = [](const ContinueCall& call) {
    return completed_ok(str("recovered from " + unpack(call.outcome.error()).to_string()));
  };
  // A structured reference shows that the data returns unpacked and equal, not merely present.
  const DataValue reference = map_of({{"step", DataValue::integer(3)}});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"data-format", "Unsupported capability data-format:text/x-none"},
      {"no-such-capability", "Unsupported capability other(9):text/x-none"},
  };
  for (const auto& [capability_name, message] : cases) {
    const auto outcome = run(yield_to(capability_name, "text/x-none", "parse", str("x"), reference));
    // Finding no plug-in does not fail the task here: the yielding plug-in decides, and it
    // completed with a value.
    ASSERT_TRUE(outcome.has_value()) << outcome.error().full();
    EXPECT_EQ(*outcome, str("recovered from " + message));
    // oas_ is shared by both cases and its record grows with each run, so the newest entry is the
    // one to look at.
    ASSERT_FALSE(oas_->continued.back().outcome.has_value());
    // The failure travels as a lone str node holding the message.
    EXPECT_EQ(oas_->continued.back().outcome.error(),
              (wit::WitDataValue{wit::DataValueInner::str(wit::string_value_from_str(message)), std::nullopt}));
    EXPECT_EQ(oas_->continued.back().reference, reference);
    // Warn, unlike the forward, followed by a Debug line naming the plug-in that receives the
    // error.
    EXPECT_TRUE(logged(log::Level::Warn, "Error resolving capability: " + message));
    EXPECT_TRUE(logged(log::Level::Debug, "Returning error to originating plugin oas:1"));
  }
}

TEST_F(InteropTaskTest, YieldedResultGoesBackWithTheReferenceDataAndTheAnswerIsDrivenOn) {
  // The parsed value wraps its input, so the later check can tell json's result from the text that
  // was sent to it.
  json_->on_data_format = [](DataFormatOperation, const DataValue& input) {
    return completed_ok(map_of({{"parsed", input}}));
  };
  oas_->on_continue = [](const ContinueCall&) { return completed_ok(str("second")); };
  const DataValue reference = str("ref");

  const auto outcome = run(yield_to("data-format", "application/json", "parse", str("{\"a\":1}"), reference));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().full();
  // The value of the whole task is what continue-work answered, not what json produced.
  EXPECT_EQ(*outcome, str("second"));
  // The exact list also shows that json was not asked whether it supports application/json: the
  // content type it declares is enough to find it.
  EXPECT_THAT(json_->calls, ElementsAre("parse({\"a\":1})"));
  ASSERT_EQ(oas_->continued.size(), 1u);
  ASSERT_TRUE(oas_->continued[0].outcome.has_value());
  // oas receives the finished result {"parsed": ...} as a success, together with the reference it
  // supplied when it yielded.
  EXPECT_EQ(unpack(*oas_->continued[0].outcome), map_of({{"parsed", str("{\"a\":1}")}}));
  EXPECT_EQ(oas_->continued[0].reference, reference);
  EXPECT_TRUE(logged(log::Level::Trace, "Returning result back to oas:1"));
  EXPECT_TRUE(logged(log::Level::Trace, R"(Yield key: "application/json")"));
}

// A target that completes with an error has still answered, so its data goes back whole. Compare a
// missing capability, where only a message string can be sent.
TEST_F(InteropTaskTest, YieldedTaskErrorGoesBackWithItsOwnValue) {
  const DataValue failure = map_of({{"pointer", str("/a")}});
  json_->on_data_format = [&](DataFormatOperation, const DataValue&) { return completed_err(failure); };
  // Returning the unpacked error unchanged makes the final task error equal to json's map only if
  // nothing was flattened to text on the way.
  oas_->on_continue = [](const ContinueCall& call) { return completed_err(unpack(call.outcome.error())); };

  const auto outcome = run(yield_to("data-format", "application/json", "validate", str("x"), DataValue()));
  ASSERT_FALSE(outcome.has_value());
  ASSERT_NE(outcome.error().task_error(), nullptr);
  EXPECT_EQ(outcome.error().task_error()->data_value, failure);
}

// The path is: oas forwards to json, json yields "y" to yaml, yaml completes with "Y", and json
// continues to "J after Y". Forwarding moves the origin from oas to json, so the yield returns to
// json.
TEST_F(InteropTaskTest, ForwardedWorkIsTheOutcomeAndItsYieldsReturnToTheForwardTarget) {
  json_->on_data_format = [](DataFormatOperation operation, const DataValue&) {
    // The operation travels as a name in the task and must reach the plug-in as the matching enum
    // value.
    EXPECT_EQ(operation, DataFormatOperation::Validate);
    return yield_to("data-format", "application/yaml", "construct", str("y"), str("json-ref"));
  };
  yaml_->on_data_format = [](DataFormatOperation, const DataValue&) { return completed_ok(str("Y")); };
  json_->on_continue = [](const ContinueCall& call) {
    return completed_ok(str("J after " + unpack(*call.outcome).to_string()));
  };

  const auto outcome = run(forward_to("data-format", "application/json", "validate", str("x")));
  ASSERT_TRUE(outcome.has_value()) << outcome.error().full();
  EXPECT_EQ(*outcome, str("J after Y"));
  EXPECT_THAT(yaml_->calls, ElementsAre("construct(y)"));
  ASSERT_EQ(json_->continued.size(), 1u);
  EXPECT_EQ(json_->continued[0].reference, str("json-ref"));
  // Having forwarded, oas is out of the exchange and must receive no call.
  EXPECT_THAT(oas_->calls, IsEmpty());
}

// These failures come from the calls themselves, not from a plug-in answering with an error, and
// they end the task as plain errors.
TEST_F(InteropTaskTest, FailuresOfTheTargetAndOfContinueWorkEndTheTask) {
  json_->on_data_format = [](DataFormatOperation, const DataValue&) -> Result<wit::TaskResult> {
    return fail("Failed to call the parse function");
  };
  // The elements of a braced list are const, so each is copied into task before being moved into
  // run.
  for (auto task : {forward_to("data-format", "application/json", "parse", str("x")),
                    yield_to("data-format", "application/json", "parse", str("x"), DataValue())}) {
    const auto failed = run(std::move(task));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().full(), "Failed to call the parse function");
  }
  // This holds for the yield as well: when the call to its direct target fails, oas is not asked
  // to continue.
  EXPECT_THAT(oas_->continued, IsEmpty());

  // yaml succeeds this time, which leaves continue-work as the one step that can fail.
  yaml_->on_data_format = [](DataFormatOperation, const DataValue&) { return completed_ok(str("Y")); };
  oas_->on_continue = [](const ContinueCall&) -> Result<wit::TaskResult> { return fail("continue-work trapped"); };
  const auto failed = run(yield_to("data-format", "application/yaml", "parse", str("x"), DataValue()));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().full(), "continue-work trapped");
}

// A plug-in told that work it yielded failed (here a trap two plug-ins down) may give up; its
// failure then keeps the trap, with its own causes, beneath it.
TEST_F(InteropTaskTest, ATrapInsideYieldsStaysTheCauseOfTheFailureThatFollows) {
  // oas yields to json, json yields to yaml, and yaml's call fails. That ends json's part of the
  // task, and oas, one level up, is told about it.
  json_->on_data_format = [](DataFormatOperation, const DataValue&) {
    return yield_to("data-format", "application/yaml", "parse", str("j"), DataValue());
  };
  yaml_->on_data_format = [](DataFormatOperation, const DataValue&) -> Result<wit::TaskResult> {
    return fail_with(Error("wasm trap: unreachable"), "Failed to call the parse function");
  };
  const std::string trap = "Failed to call the parse function: wasm trap: unreachable";
  // One case gives up with task data and the other fails as a call. Both kinds of failure must
  // carry the trap beneath them.
  struct Case {
    std::function<Result<wit::TaskResult>(const ContinueCall&)> on_continue;
    std::string full;
  } cases[] = {
      {[](const ContinueCall&) { return completed_err(str("could not convert")); }, "could not convert: " + trap},
      {[](const ContinueCall&) -> Result<wit::TaskResult> { return fail("continue-work trapped"); },
       "continue-work trapped: " + trap},
  };
  for (const auto& c : cases) {
    oas_->on_continue = c.on_continue;
    const auto failed = run(yield_to("data-format", "application/json", "parse", str("x"), DataValue()));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().full(), c.full);
    // The alternate format and the conversion to a plain error must keep the same chain as full(),
    // so no cause is lost whichever way the failure is reported.
    EXPECT_EQ(fmt::format("{:#}", failed.error()), c.full);
    EXPECT_EQ(failed.error().to_error().full(), c.full);
  }
  // The plug-in's own value stays what callers branch on.
  oas_->on_continue = cases[0].on_continue;
  const auto failed = run(yield_to("data-format", "application/json", "parse", str("x"), DataValue()));
  ASSERT_NE(failed.error().task_error(), nullptr);
  EXPECT_EQ(failed.error().task_error()->data_value, str("could not convert"));
  // message() is the top of the chain alone; the trap shows up in full().
  EXPECT_EQ(failed.error().message(), "could not convert");

  // Told of the failure, the plug-in may also recover: nothing is left over.
  oas_->on_continue = [](const ContinueCall&) { return completed_ok(str("fallback")); };
  const auto recovered = run(yield_to("data-format", "application/json", "parse", str("x"), DataValue()));
  ASSERT_TRUE(recovered.has_value());
  EXPECT_EQ(*recovered, str("fallback"));
}

TEST_F(InteropTaskTest, APluginForwardingToItselfIsStopped) {
  // Each call asks for one more forward to the same plug-in, so nothing but the limit can end this
  // task.
  json_->on_data_format = [](DataFormatOperation, const DataValue&) {
    return forward_to("data-format", "application/json", "parse", str("again"));
  };
  const auto failed = run(forward_to("data-format", "application/json", "parse", str("x")));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().full(),
            "Interop task stopped after 256 forwards and yields without completing; plugin json:1 asked for another");
  // The forward passed to run counts as the first hand-off, so 256 hand-offs make 256 calls. The
  // last call asks for another, which is refused before json runs again.
  EXPECT_EQ(json_->calls.size(), kMaxTaskHandOffs);
}

// One limit covers the whole nest of yields. Passing it ends the task outright instead of being
// handed to each waiting plug-in as an ordinary failure.
TEST_F(InteropTaskTest, TwoPluginsYieldingToEachOtherAreStoppedWithoutAskingThemToContinue) {
  json_->on_data_format = [](DataFormatOperation, const DataValue&) {
    return yield_to("data-format", "application/yaml", "parse", str("j"), DataValue());
  };
  yaml_->on_data_format = [](DataFormatOperation, const DataValue&) {
    return yield_to("data-format", "application/json", "parse", str("y"), DataValue());
  };
  // Handlers that would yield again if asked. If the limit error were offered to each waiting
  // level, every one of them could start new work, and stopping would itself set off more calls.
  json_->on_continue = yaml_->on_continue = [](const ContinueCall& call) {
    return yield_to("data-format", "application/json", "parse", str("retry"), call.reference);
  };
  const auto failed = run(yield_to("data-format", "application/json", "parse", str("x"), DataValue()));
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().full(), ::testing::StartsWith("Interop task stopped after 256 forwards and yields"));
  EXPECT_THAT(json_->continued, IsEmpty());
  EXPECT_THAT(yaml_->continued, IsEmpty());
  EXPECT_THAT(oas_->continued, IsEmpty());
}

// The conversion has two layers: the outer result reports on the conversion itself, and the
// WorkOutcome inside it says how the work went. Failed work is therefore still a converted value.
TEST(ContinueWorkOutcomeTest, FailuresTravelAsTheirDataOrTheirMessageAlone) {
  const auto value = continue_work_outcome(str("v"));
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, WorkOutcome(pack(str("v"))));

  const DataValue data = map_of({{"a", DataValue::integer(1)}});
  const auto task_error = continue_work_outcome(std::unexpected(TaskFailure(TaskError{data})));
  ASSERT_TRUE(task_error.has_value());
  EXPECT_EQ(*task_error, WorkOutcome(std::unexpect, pack(data)));

  // An error with a cause: only "outer" travels to the plug-in, as a single string node, and
  // "inner" is left out.
  const auto other = continue_work_outcome(std::unexpected(TaskFailure(Error("outer", Error("inner")))));
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(*other, WorkOutcome(std::unexpect, wit::WitDataValue{wit::DataValueInner::str(wit::string_value_from_str("outer")),
                                                                 std::nullopt}));
}

}  // namespace
}  // namespace tamso::plugin_manager
