#pragma once
// A fresh App on its own channel with recording services, and key helpers.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tui/event.h"
#include "wizard/app.h"

namespace tamso::wizard::testing {

/// What the App asked of its services, and the clock and environment it sees.
struct Recorder {
  std::vector<std::string> calls;  // "auth_status", "login URL TOKEN", "scan", "preview PATH", "parse PATH"
  std::vector<std::string> copies;
  std::map<std::string, std::string> env;
  Instant now = Instant{} + std::chrono::hours(1);
};

inline Services recording_services(const std::shared_ptr<Recorder>& r) {
  Services s;
  s.auth_status = [r](AppEventSender) { r->calls.push_back("auth_status"); };
  s.login = [r](std::string url, std::string token, AppEventSender) {
    r->calls.push_back("login " + url + " " + token);
  };
  s.scan_openapi = [r](AppEventSender) { r->calls.push_back("scan"); };
  s.preview_openapi = [r](std::string path, AppEventSender) { r->calls.push_back("preview " + path); };
  s.parse_openapi = [r](std::string path, AppEventSender) { r->calls.push_back("parse " + path); };
  s.check_server = [r](std::string url, AppEventSender) { r->calls.push_back("check_server " + url); };
  s.copy_to_clipboard = [r](std::string text) {
    r->copies.push_back(std::move(text));
    return true;
  };
  s.environment = [r](std::string_view name) -> std::optional<std::string> {
    auto it = r->env.find(std::string(name));
    if (it == r->env.end()) return std::nullopt;
    return it->second;
  };
  s.now = [r] { return r->now; };
  return s;
}

inline App make_app(Services services = {}) {
  auto [tx, rx] = unbounded_channel<AppEvent>();
  return App(std::move(tx), std::move(rx), std::move(services));
}

inline tui::KeyEvent key(tui::KeyCode code) { return tui::KeyEvent::of(code); }
inline tui::KeyEvent ch(char32_t c, tui::KeyModifiers mods = tui::KeyModifiers::None) {
  return tui::KeyEvent::character(c, mods);
}
inline tui::KeyEvent ctrl(char32_t c) { return ch(c, tui::KeyModifiers::Control); }

}  // namespace tamso::wizard::testing
