// Text fields and list selections: cursor positions between characters, edges, cycling.

#include "wizard/text_field.h"

#include <gtest/gtest.h>

#include <functional>

namespace tamso::wizard {
namespace {

// Runs edits, index steps and response sorting on small inputs and compares the results with
// literals. A Field pairs UTF-8 text with a cursor counted in characters, and the first table
// applies an edit to a copy of the start value, so the defaulted == checks text and cursor
// together. The list and response checks need no such state, as they compare returned values.
struct Field {
  std::string text;
  std::size_t cursor = 0;
  bool operator==(const Field&) const = default;
};

TEST(TextField, EditsBetweenCharacters) {
  struct Case {
    const char* name;
    Field start;
    // Calls within one edit share the same Field, so a second insert starts from the cursor that
    // the first one moved.
    std::function<void(Field&)> edit;
    Field end;
  };
  const Case cases[] = {
      {"insert appends at the end", {"ab", 2}, [](Field& f) { insert(f.text, f.cursor, U'c'); }, {"abc", 3}},
      {"a multi-byte character then another keeps their order",
       {"", 0}, [](Field& f) { insert(f.text, f.cursor, U'é'); insert(f.text, f.cursor, U'x'); }, {"éx", 2}},
      {"insert in the middle after a wide character", {"日本", 1}, [](Field& f) { insert(f.text, f.cursor, U'a'); },
       {"日a本", 2}},
      {"delete before removes a whole character", {"aé", 2}, [](Field& f) { delete_before(f.text, f.cursor); },
       {"a", 1}},
      {"delete before at the start changes nothing", {"ab", 0}, [](Field& f) { delete_before(f.text, f.cursor); },
       {"ab", 0}},
      {"left stops at the start", {"ab", 0}, [](Field& f) { move_left(f.cursor); }, {"ab", 0}},
      {"right stops at the end, counted in characters", {"éé", 2}, [](Field& f) { move_right(f.text, f.cursor); },
       {"éé", 2}},
      {"home and end", {"日本語", 1}, [](Field& f) { move_end(f.text, f.cursor); }, {"日本語", 3}},
      {"end after typing is after the last character", {"", 0},
       [](Field& f) { insert(f.text, f.cursor, U'a'); move_home(f.cursor); move_end(f.text, f.cursor); }, {"a", 1}},
      {"remove last on an empty text", {"", 0}, [](Field& f) { remove_last(f.text); }, {"", 0}},
      {"remove last takes a whole character", {"a日", 0}, [](Field& f) { remove_last(f.text); }, {"a", 0}},
      {"append", {"a", 0}, [](Field& f) { append(f.text, U'ß'); }, {"aß", 0}},
  };
  for (const Case& c : cases) {
    Field f = c.start;
    c.edit(f);
    EXPECT_EQ(f, c.end) << c.name;
  }
}

TEST(ListSelection, StepsAndCycles) {
  EXPECT_EQ(step_up(0), 0u);
  EXPECT_EQ(step_up(3), 2u);
  EXPECT_EQ(step_down(2, 3), 2u);
  // With a count of 0 the index has to stay 0; an unsigned count - 1 would wrap to a huge value.
  EXPECT_EQ(step_down(0, 0), 0u);
  EXPECT_EQ(step_down(0, 3), 1u);
  struct Case {
    // No index means nothing is selected: forward then enters at 0 and backward at count - 1, so 2
    // of 3.
    std::optional<std::size_t> index;
    std::size_t count;
    std::optional<std::size_t> forward, backward;
  };
  const Case cases[] = {
      {std::nullopt, 3, 0, 2},
      {0, 3, 1, 2},
      {2, 3, 0, 1},
      {0, 1, 0, 0},  // one suggestion keeps selecting it
      {std::nullopt, 0, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cycle_forward(c.index, c.count), c.forward);
    EXPECT_EQ(cycle_backward(c.index, c.count), c.backward);
  }
  const std::vector<std::string> ids{"a", "b", "b"};
  const auto self = [](const std::string& s) { return s; };
  // The first of two equal ids wins, and a missing id gives 0, which looks the same as a match at
  // the front.
  EXPECT_EQ(position_of(ids, "b", self), 1u);
  EXPECT_EQ(position_of(ids, "z", self), 0u);
}

TEST(Responses, SortBytewiseKeepingDocumentOrderOfEqualKeys) {
  init::Endpoint endpoint;
  // Bytes decide the order: '0' is below 'X', so 404 precedes 4XX, and lower case puts default
  // last.
  endpoint.responses = {{"default", "d"}, {"404", "a"}, {"200", "first"}, {"4XX", "x"}, {"200", "second"}};
  std::vector<std::string> order;
  for (const auto& r : sorted_responses(endpoint)) order.push_back(r.status + ":" + r.description.value_or(""));
  EXPECT_EQ(order, (std::vector<std::string>{"200:first", "200:second", "404:a", "4XX:x", "default:d"}));
  // The index counts in sorted order; in document order, 2 would be a "200".
  EXPECT_EQ(response_at(endpoint, 2)->status, "404");
  EXPECT_FALSE(response_at(endpoint, 5));
}

}  // namespace
}  // namespace tamso::wizard
