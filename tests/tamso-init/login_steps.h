#pragma once
// The Welcome and Auth steps of a wizard under tmux: log in through the form with the hosted
// service's stand-in and continue to the file list.

#include <gtest/gtest.h>

#include <string>

#include "tmux_fixture.h"

namespace tamso::testing {

inline const std::string kStandInToken = "tok_0123456789abcdefghijABCDEFGHIJ-_xyz99";

inline void log_in_and_continue(const TmuxPane& pane, const std::string& service_url) {
  ASSERT_TRUE(pane.wait_for("Guided onboarding")) << pane.capture() << pane.stderr_text();
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("Base URL:")) << pane.capture();
  pane.send_keys({"-l", service_url});
  pane.send_keys({"Tab"});
  pane.send_keys({"-l", kStandInToken});
  ASSERT_TRUE(pane.wait_for("Credentials valid")) << pane.capture();
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for("Select OpenAPI Specification")) << pane.capture();
}

}  // namespace tamso::testing
