/*
 * Checks how a JSON value is rendered with its secrets hidden, and that rendering and merging cope
 * with very deep nesting. The deep values are built and walked with loops and pointers.
 */
#include "config/redact.h"

#include <gtest/gtest.h>

#include "config/layered_config.h"

namespace tamso::config {
namespace {

TEST(RenderRedacted, HidesSecretsAndUrlCredentials) {
  const auto value = nlohmann::json::parse(
      R"({"servers": [{"url": "https://u:p@h/x", "secret": "s"}], "token": null, "n": [1, true, "t"]})");
  // The marker stands without quotes, so the result is not valid JSON. In the URL only "u:p" is
  // replaced, and a null token stays null.
  EXPECT_EQ(render_redacted(value),
            R"({"n": [1, true, "t"], "servers": [{"secret": [redacted], "url": "https://[redacted]@h/x"}], "token": null})");
}

// Values built in code (defaults, overrides) are not bounded by a reader: rendering and merging
// them must not recurse once per level.
TEST(RenderRedacted, DeepValuesRenderAndMergeWithoutRecursion) {
  constexpr int kDepth = 200000;
  nlohmann::json deep = 1;
  for (int i = 0; i < kDepth; ++i) {
    // Even steps wrap in an array and odd ones in an object; the last step, 199999, is odd, so the
    // text opens with an object.
    nlohmann::json outer = i % 2 == 0 ? nlohmann::json::array() : nlohmann::json::object();
    if (outer.is_array()) outer.push_back(std::move(deep));
    else outer["a"] = std::move(deep);
    deep = std::move(outer);
  }
  const std::string text = render_redacted(deep);
  // 100000 arrays add 2 characters each and 100000 objects add 7, around the innermost "1": 1 +
  // 200000 + 700000 = 900001.
  EXPECT_EQ(text.size(), 1 + kDepth / 2 * std::string_view("[]").size() + kDepth / 2 * std::string_view(R"({"a": })").size());
  EXPECT_TRUE(text.starts_with(R"({"a": [{"a": [)"));

  nlohmann::json base = nlohmann::json::object();
  nlohmann::json* into = &base;
  nlohmann::json top = nlohmann::json::object();
  nlohmann::json* from = &top;
  for (int i = 0; i < kDepth; ++i) {
    into = &((*into)["a"] = nlohmann::json::object());
    from = &((*from)["a"] = nlohmann::json::object());
  }
  (*into)["kept"] = 1;
  (*from)["added"] = 2;
  merge_into(base, top);
  const nlohmann::json* leaf = &base;
  for (int i = 0; i < kDepth; ++i) leaf = &(*leaf)["a"];
  // Both keys are present only if merging descended the whole shared path instead of replacing "a"
  // at the top.
  EXPECT_EQ(*leaf, nlohmann::json::parse(R"({"kept": 1, "added": 2})"));
}

}  // namespace
}  // namespace tamso::config
