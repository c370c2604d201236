/*
 * Gives each test a private directory, an engine and helpers that write a Lua script, load it and
 * call its exported functions. Scripts load under the name "s" by default, the same one the call
 * helpers use. Results come back either as the returned value or as one line of text for any
 * outcome.
 */
#pragma once
// An engine over a fresh event bus, with its scripts and its HOME in a temporary directory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "script_engine/script_engine.h"

namespace tamso::script_engine::testing {

class EngineFixture : public ::testing::Test {
 protected:
  EngineFixture() {
    // mkdtemp replaces the X characters in place, so it needs a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "tamso-lua-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    variables_["HOME"] = (dir_ / "home").string();
    // HOME has to be set before this call, because make_engine() copies the variables.
    engine_ = make_engine();
  }
  ~EngineFixture() override {
    // The engine goes first, while its scripts and HOME still exist.
    engine_.reset();
    std::filesystem::remove_all(dir_);
  }

  // The lookup holds its own copy of the variables, so a test that changes variables_ must make a
  // new engine to see the effect. Engines made here share the fixture's bus.
  std::unique_ptr<ScriptEngine> make_engine() {
    auto variables = variables_;
    ScriptEnvironment environment{[variables](const std::string& name) -> std::optional<std::string> {
      const auto found = variables.find(name);
      if (found == variables.end()) return std::nullopt;
      return found->second;
    }};
    return std::make_unique<ScriptEngine>(bus_, "0.0.13", std::move(environment));
  }

  std::filesystem::path write(const std::string& name, const std::string& content) {
    const std::filesystem::path path = dir_ / name;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes with this statement, so the content is complete when the path is
    // returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  /// Writes `content` to `file` and loads it under `source`.
  Result<void> load(const std::string& content, const std::string& source = "s",
                    const std::string& file = "script.lua") {
    return engine_->load_lua_script(source, write(file, content));
  }

  /// The value an exported function returned; nothing (and a test failure) for any other outcome.
  std::optional<models::DataValue> value_of(const std::string& name,
                                            std::optional<models::DataValue> argument = std::nullopt) {
    const ExportedCallOutcome outcome = engine_->call_exported_function("s", name, argument);
    if (const auto* value = std::get_if<ExportedCallOutcome::Value>(&outcome.result)) return value->value;
    // The message comes from a second call of the function, so its side effects happen twice on
    // this path.
    ADD_FAILURE() << call(name, argument);
    return std::nullopt;
  }

  /// "value: <debug form>", "script error: <message>" or "failure: <full error>".
  std::string call(const std::string& name, std::optional<models::DataValue> argument = std::nullopt,
                   const std::string& namespace_name = "s") {
    const ExportedCallOutcome outcome = engine_->call_exported_function(namespace_name, name, argument);
    if (const auto* value = std::get_if<ExportedCallOutcome::Value>(&outcome.result)) {
      return "value: " + value->value.to_debug_string();
    }
    if (const auto* error = std::get_if<ExportedCallOutcome::ScriptError>(&outcome.result)) {
      return "script error: " + error->message;
    }
    // Failure is the remaining alternative here; std::get would throw for any other.
    return "failure: " + std::get<ExportedCallOutcome::Failure>(outcome.result).error.full();
  }

  // The bus is declared before the engine, so it is still there when the engine is destroyed.
  std::filesystem::path dir_;
  std::map<std::string, std::string> variables_;
  std::shared_ptr<models::EventBus> bus_ = std::make_shared<models::EventBus>();
  std::unique_ptr<ScriptEngine> engine_;
};

}  // namespace tamso::script_engine::testing
