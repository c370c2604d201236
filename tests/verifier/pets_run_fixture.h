#pragma once
// The frame of whole verify runs against the pets API: a scratch directory holding the files a run
// reads, the server on 127.0.0.1, an event bus with a recorder, the script engine and a log capture.
// `Host` is what stands in for, or is, the plug-in manager; the test sets `host_` up.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "pets_api.h"
#include "run_world.h"
#include "verifier/verify_run.h"
#include "verifier_fixture.h"

namespace tamso::verifier::testing {

template <typename Host>
class PetsRunTest : public ::testing::Test {
 protected:
  /// Writes the operations, data sets, script and "pets.yaml" test case into the scratch directory.
  void write_files(std::string_view operations, std::string_view datasets, std::string_view script,
                   std::string_view test_case) {
    write("pets.ops", operations);
    write("pets.dataset.json", datasets);
    write("hooks.lua", script);
    write("pets.yaml", test_case);
  }

  void write(const std::string& name, std::string_view text) {
    std::ofstream(dir_.path() / name, std::ios::binary) << text;
  }

  Result<VerificationRun> run_with_delay(VerifyOptions options, std::unique_ptr<OperationFilter> filter,
                                         std::chrono::milliseconds delay) {
    return run_verification(settings_, std::move(options), std::move(filter), host_, engine_, delay, "0.0.13",
                            capture_);
  }

  ScratchDir dir_;
  support::testing::LoopbackServer server_{pets_api};
  TestLogCapture capture_;
  std::shared_ptr<models::EventBus> bus_ = std::make_shared<models::EventBus>();
  EventRecorder recorder_{*bus_};
  std::shared_ptr<Host> host_;
  std::shared_ptr<script_engine::ScriptEngine> engine_ = std::make_shared<script_engine::ScriptEngine>(bus_, "0.0.13");
  config::Settings settings_;
};

}  // namespace tamso::verifier::testing
