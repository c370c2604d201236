/*
 * Renders a JSON value as one line of text for logs while masking secrets. The walk keeps its own
 * stack of steps instead of recursing, and pushes pieces in reverse so that they come off in
 * reading order.
 */
#include "config/redact.h"

#include <array>
#include <iterator>
#include <vector>

#include "support/secrets.h"
#include "support/text.h"

namespace tamso::config {

namespace {

std::string quote(const std::string& text) {
  // By default dump throws on invalid UTF-8; replacing the bad bytes keeps a diagnostic from
  // failing.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A value still to render, or text to write as it stands.
struct Step {
  // Points into the value being rendered, which must stay unchanged during the walk; null means
  // that text is to be written.
  const nlohmann::json* value = nullptr;
  std::string text;
};

// Iterative: the values may come from outside and nest without bound.
void render(const nlohmann::json& root, std::string& out) {
  std::vector<Step> todo;  // the next step last
  todo.push_back({&root, {}});
  while (!todo.empty()) {
    Step step = std::move(todo.back());
    todo.pop_back();
    if (step.value == nullptr) {
      out += step.text;
      continue;
    }
    const nlohmann::json& value = *step.value;
    switch (value.type()) {
      case nlohmann::json::value_t::object: {
        out += '{';
        todo.push_back({nullptr, "}"});
        std::vector<Step> entries;
        for (const auto& [key, item] : value.items()) {
          std::string head = (entries.empty() ? "" : ", ") + quote(key) + ": ";
          // A null under a secret name is still shown, so an unset secret can be told from a
          // hidden one.
          if (is_secret_name(key) && !item.is_null()) {
            entries.push_back({nullptr, head + std::string(kRedactedText)});
          } else {
            entries.push_back({nullptr, std::move(head)});
            entries.push_back({&item, {}});
          }
        }
        todo.insert(todo.end(), std::make_move_iterator(entries.rbegin()), std::make_move_iterator(entries.rend()));
        break;
      }
      case nlohmann::json::value_t::array: {
        out += '[';
        todo.push_back({nullptr, "]"});
        // For [1, 2] the stack receives "]", 2, ", " and 1, and therefore yields 1, ", ", 2 and
        // "]".
        for (std::size_t i = value.size(); i-- > 0;) {
          todo.push_back({&value[i], {}});
          if (i > 0) todo.push_back({nullptr, ", "});
        }
        break;
      }
      case nlohmann::json::value_t::string:
        out += quote(redact_secrets(value.get_ref<const std::string&>()));
        break;
      default: out += value.dump(); break;
    }
  }
}

}  // namespace

std::string render_redacted(const nlohmann::json& value) {
  std::string out;
  render(value, out);
  return out;
}

}  // namespace tamso::config
