// The capture buffer behind the per-operation log windows, fed through the installed logger.

#include "verifier/log_capture.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/logger.h"

namespace tamso::verifier {
namespace {

// Attaches the capture output to the process logger for one test and drops any open window.
class LogCaptureTest : public ::testing::Test {
 protected:
  // The window belongs to the process and not to the fixture, so one left open elsewhere would
  // leak its text into this test. Taking closes the window, and the text is thrown away.
  LogCaptureTest() { take_captured_logs(); }
  ~LogCaptureTest() override { take_captured_logs(); }
  log::SinkHandle sink_ = log::add_sink(make_capture_sink());
};

TEST_F(LogCaptureTest, TakeWithoutStartIsEmpty) {
  // The sink is attached but no window is open, so the record must be discarded and not kept for
  // the next take.
  log::error("verifier::verify", "outside any window");
  EXPECT_EQ(take_captured_logs(), "");
}

TEST_F(LogCaptureTest, EmptyWindowThenSecondTakeAreEmpty) {
  start_log_capture();
  EXPECT_EQ(take_captured_logs(), "");
  EXPECT_EQ(take_captured_logs(), "");
}

TEST_F(LogCaptureTest, WindowHoldsItsRecordsInOrderAsFormattedLines) {
  start_log_capture();
  log::error("verifier::verify", "first {}", 1);
  log::write(log::Level::Warn, "plugin{name=oas}", {{"op", "getPet"}}, "second");
  const std::string text = take_captured_logs();
  const auto first = text.find("ERROR verifier::verify: first 1\n");
  // The level is right-aligned to the five characters of ERROR, hence the space before WARN.
  // Fields follow the message as key=value.
  const auto second = text.find(" WARN plugin{name=oas}: second op=getPet\n");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no colour codes";

  // The take closed the window, so this record is lost, and opening a new window must not bring it
  // back.
  log::error("verifier::verify", "after the take");
  start_log_capture();
  EXPECT_EQ(take_captured_logs(), "");
}

TEST_F(LogCaptureTest, SecondStartDropsWhatTheFirstCollected) {
  start_log_capture();
  log::error("verifier::verify", "dropped");
  start_log_capture();
  log::error("verifier::verify", "kept");
  const std::string text = take_captured_logs();
  EXPECT_EQ(text.find("dropped"), std::string::npos) << text;
  EXPECT_NE(text.find("kept"), std::string::npos) << text;
}

TEST_F(LogCaptureTest, RecordsBelowTheFilterAreNotCaptured) {
  start_log_capture();
  // The level filter applies ahead of the capture: an open window does not widen what is logged.
  log::trace("verifier::verify", "too verbose for the default filter");
  EXPECT_EQ(take_captured_logs(), "");
}

TEST_F(LogCaptureTest, AppendAcceptsOnlyInsideAWindowAndReplacesInvalidBytes) {
  const char bytes[] = {'a', '\xff', '\xfe', 'b'};
  // The result is the number of input bytes accepted: 0 without a window, and 4 inside one
  // although the stored text is longer.
  EXPECT_EQ(append_captured_log(bytes), 0u);
  start_log_capture();
  EXPECT_EQ(append_captured_log(bytes), 4u);
  // Each invalid byte becomes its own U+FFFD, three bytes in UTF-8, so 4 bytes in give 8 out. The
  // literal is split because a "b" right after \xbd would be read as part of the hex escape.
  EXPECT_EQ(take_captured_logs(), "a\xef\xbf\xbd\xef\xbf\xbd" "b");
}

TEST_F(LogCaptureTest, RecordsOfOtherThreadsLandInTheOpenWindow) {
  start_log_capture();
  // A window kept per thread would miss this record. The join makes sure it has been written
  // before the take.
  std::thread worker([] { log::error("tamso_auth::client", "from a worker"); });
  worker.join();
  EXPECT_NE(take_captured_logs().find("from a worker"), std::string::npos);
}

// Runs without the fixture and its sink: the bytes go in through append_captured_log(), which
// shows that the handle opens the same window that function writes to.
TEST(BufferLogCapture, HandleOpensAndClosesTheProcessWindow) {
  BufferLogCapture capture;
  capture.start_log_capture();
  const char line[] = "line\n";
  // The literal fills six bytes with its terminating null; a length of 5 keeps the null out of the
  // captured text.
  EXPECT_EQ(append_captured_log({line, 5}), 5u);
  EXPECT_EQ(capture.take_captured_logs(), "line\n");
  EXPECT_EQ(capture.take_captured_logs(), "");
}

}  // namespace
}  // namespace tamso::verifier
