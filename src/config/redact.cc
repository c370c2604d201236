#include "config/redact.h"

#include "support/secrets.h"
#include "support/text.h"

namespace tamso::config {

bool is_secret_key(std::string_view key) { return tamso::is_secret_key(key); }

std::string redact_url_userinfo(std::string_view text) { return redact_secrets(text); }

namespace {

std::string quote(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void render(const nlohmann::json& value, std::string& out) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += quote(key);
        out += ": ";
        if (is_secret_key(key) && !item.is_null()) {
          out += "<set>";
        } else {
          render(item, out);
        }
      }
      out += '}';
      return;
    }
    case nlohmann::json::value_t::array: {
      out += '[';
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ", ";
        render(value[i], out);
      }
      out += ']';
      return;
    }
    case nlohmann::json::value_t::string:
      out += quote(redact_url_userinfo(value.get_ref<const std::string&>()));
      return;
    default: out += value.dump(); return;
  }
}

}  // namespace

std::string render_redacted(const nlohmann::json& value) {
  std::string out;
  render(value, out);
  return out;
}

}  // namespace tamso::config
