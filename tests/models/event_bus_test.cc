/*
 * Exercises the matching of event patterns and the way EventBus passes an event through its
 * listeners. A fire calls the matching listeners in turn and folds their answers into one result,
 * which also becomes the data for the listeners that follow. Small listener classes make this
 * visible: one records what it receives, one answers its own name, and one calls back into the
 * bus. The bus owns its listeners, while the vectors they record into belong to the tests or to
 * another listener.
 */
#include "models/event_bus.h"

#include <gtest/gtest.h>

namespace tamso::models {
namespace {

using V = DataValue;

// Patterns and events are compared segment by segment between colons, with case mattering. A "*"
// matches only as a whole segment, so "st*" and "**" are plain text. In the middle it stands for
// exactly one segment, which may be empty, as in "a::c". At the end it takes one or more:
// "operation:*" matches "operation:a:b" but not "operation".
TEST(EventMatch, Patterns) {
  struct Case {
    std::string_view pattern, event;
    bool matches;
  } cases[] = {
      {"*", "operation:started", true},      {"*", "", true},
      {"operation:*", "operation:started", true}, {"operation:*", "operation:a:b", true},
      {"operation:*", "testcase:started", false}, {"operation:*", "operation", false},
      {"operation:started:*", "operation:started", false},
      {"a:*", "a:b:c", true},                {"*:b", "a:b:c", false},
      {"*:b:*", "a:b:c:d", true},            {"a:*:c", "a::c", true},
      {"Operation:*", "operation:started", false}, {"*:started", "testcase:started", true},
      {"testcase:*:x", "testcase:y:x", true}, {"testcase:*:x", "testcase:y:z", false},
      {"st*", "started", false},             {"**", "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(event_matches(c.pattern, c.event), c.matches) << c.pattern << " / " << c.event;
}

// Answers a fixed value (or nothing) and records the data it received.
class Recorder final : public EventListener {
 public:
  // The vector is borrowed and must outlive the last fire that reaches this listener.
  Recorder(std::optional<V> answer, std::vector<std::string>* seen) : answer_(std::move(answer)), seen_(seen) {}
  std::string name() const override { return "recorder"; }
  std::optional<V> on_event(std::string_view event, const V& data) override {
    seen_->push_back(std::string(event) + " " + data.to_string());
    return answer_;
  }

 private:
  std::optional<V> answer_;
  std::vector<std::string>* seen_;
};

TEST(EventBus, CombinesAnswersInRegistrationOrder) {
  EventBus bus;
  std::vector<std::string> seen;
  // Without a matching listener the result is an empty optional, which is different from a Null
  // answer.
  EXPECT_FALSE(bus.fire("operation:started", V::integer(0)).has_value());
  EXPECT_FALSE(bus.hears("operation:started"));

  // The first answer is {a: 1, b: 1}. The second listener gives none and leaves it unchanged, and
  // the third merges in {b: 2}, giving {a: 1, b: 2}: the later registration wins for a shared key.
  bus.add_listener("operation:*", std::make_unique<Recorder>(V::map({{"a", V::integer(1)}, {"b", V::integer(1)}}), &seen));
  bus.add_listener("operation:*", std::make_unique<Recorder>(std::nullopt, &seen));
  bus.add_listener("operation:*", std::make_unique<Recorder>(V::map({{"b", V::integer(2)}}), &seen));
  const auto answer = bus.fire("operation:started", V::string("data"));
  EXPECT_EQ(answer, V::map({{"a", V::integer(1)}, {"b", V::integer(2)}}));
  // Listeners after the first answer see the answer so far, not the fired data.
  EXPECT_EQ(seen[0], "operation:started data");
  // The order of the map's entries in the text is not defined, so only the 18 characters before
  // the data are compared.
  EXPECT_EQ(seen[1].substr(0, 18), "operation:started ");
  EXPECT_NE(seen[1], "operation:started data");
  EXPECT_FALSE(bus.fire("testcase:started", V::null()).has_value());
  EXPECT_TRUE(bus.hears("operation:started"));
  EXPECT_FALSE(bus.hears("testcase:started"));
}

TEST(EventBus, ScalarAnswersJoinAndNullFirstAnswerReplacesData) {
  EventBus bus;
  std::vector<std::string> seen;
  // Scalar answers do not replace each other: 1 and then 2 give [1, 2].
  bus.add_listener("e", std::make_unique<Recorder>(V::integer(1), &seen));
  bus.add_listener("e", std::make_unique<Recorder>(V::integer(2), &seen));
  EXPECT_EQ(bus.fire("e", V::null()), V::list({V::integer(1), V::integer(2)}));

  // A Null answer still counts as an answer. The first listener receives "given" and answers Null,
  // so the next two receive Null, whose text is empty, and the result is a filled optional holding
  // Null.
  EventBus nulls;
  seen.clear();
  nulls.add_listener("n", std::make_unique<Recorder>(V::null(), &seen));
  nulls.add_listener("n", std::make_unique<Recorder>(std::nullopt, &seen));
  nulls.add_listener("n", std::make_unique<Recorder>(V::null(), &seen));
  EXPECT_EQ(nulls.fire("n", V::string("given")), V::null());
  EXPECT_EQ(seen, (std::vector<std::string>{"n given", "n ", "n "}));
}

TEST(EventBus, EveryMatchingPatternIsCalled) {
  EventBus bus;
  std::vector<std::string> seen;
  bus.add_listener("*", std::make_unique<Recorder>(std::nullopt, &seen));
  bus.add_listener("a:*", std::make_unique<Recorder>(std::nullopt, &seen));
  // Two calls come from "a:b", which matches both patterns, and one from the empty event, which
  // matches only "*": three in all.
  bus.fire("a:b", V::null());
  bus.fire("", V::null());
  EXPECT_EQ(seen.size(), 3u);
}

// Fires a second event on its own bus and registers a listener from inside a dispatch.
class Reentrant final : public EventListener {
 public:
  // The bus owns this listener, so the plain pointer back to it stays valid for as long as the
  // listener can be called.
  explicit Reentrant(EventBus* bus) : bus_(bus) {}
  std::string name() const override { return "reentrant"; }
  std::optional<V> on_event(std::string_view, const V&) override {
    // The new listener writes into seen_ of this object, so this object must still exist when
    // "late" is fired.
    bus_->add_listener("late", std::make_unique<Recorder>(V::string("late"), &seen_));
    return bus_->fire("inner", V::null());
  }

 private:
  EventBus* bus_;
  std::vector<std::string> seen_;
};

// A bus that kept a non-recursive lock or a fragile iterator across on_event would hang or break
// here. The inner answer 7 travels back as the answer to "outer", and the listener added on the
// way is found by the later fire of "late".
TEST(EventBus, ListenerMayFireAndRegisterDuringDispatch) {
  EventBus bus;
  std::vector<std::string> seen;
  bus.add_listener("outer", std::make_unique<Reentrant>(&bus));
  bus.add_listener("inner", std::make_unique<Recorder>(V::integer(7), &seen));
  EXPECT_EQ(bus.fire("outer", V::null()), V::integer(7));
  EXPECT_EQ(seen, (std::vector<std::string>{"inner "}));
  EXPECT_EQ(bus.fire("late", V::null()), V::string("late"));
}

// Answers its own name, so that a fire shows who is still registered and in which order.
class Named final : public EventListener {
 public:
  explicit Named(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  std::optional<V> on_event(std::string_view, const V&) override { return V::string(name_); }

 private:
  std::string name_;
};

// Removal goes by name across all patterns and takes each listener with that name: from y, x, y
// only x remains. An unknown name or an empty bus changes nothing.
TEST(EventBus, RemovingListenersByNameKeepsTheOthersInOrder) {
  const struct {
    std::vector<std::pair<std::string, std::string>> registered;  // pattern, name
    std::string removed;
    V answer_to_a_b;  // what "a:b" gets afterwards
  } cases[] = {
      {{{"a:*", "x"}, {"a:*", "y"}, {"a:*", "z"}}, "y", V::list({V::string("x"), V::string("z")})},
      {{{"a:*", "x"}, {"*", "x"}, {"a:b", "x"}}, "x", V::null()},
      {{{"a:*", "x"}}, "nobody", V::string("x")},
      {{{"a:b", "y"}, {"a:b", "x"}, {"a:b", "y"}}, "y", V::string("x")},
      {{}, "x", V::null()},
  };
  for (const auto& c : cases) {
    EventBus bus;
    for (const auto& [pattern, name] : c.registered) bus.add_listener(pattern, std::make_unique<Named>(name));
    bus.remove_listeners(c.removed);
    // Named always answers a string, so Null can stand for "no answer" in the table without being
    // confused with a real answer.
    EXPECT_EQ(bus.fire("a:b", V::null()).value_or(V::null()), c.answer_to_a_b) << c.removed;
    // A pattern emptied by the removal hears nothing.
    EXPECT_EQ(bus.hears("a:b"), c.answer_to_a_b != V::null()) << c.removed;
    // The emptied patterns stay usable: a listener added afterwards is called.
    bus.add_listener("a:*", std::make_unique<Named>("late"));
    // The event is "a:c" and not "a:b", so listeners registered for exactly "a:b" cannot answer it
    // in place of the late one.
    EXPECT_TRUE(bus.fire("a:c", V::null()).has_value());
  }
}

}  // namespace
}  // namespace tamso::models
