#include "launcher/entry.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "base/exception.h"
#include "launch/process_state.h"

namespace launcher {
namespace {

// Every failure that leaves a guarded part is a launch failure with its reason, never an abort.
TEST(EntryTest, EveryExceptionIsReportedByItsReason) {
  struct Case {
    const char* name;
    std::function<void()> part;
    int status;
    std::string line;  // the log line's text, empty for none
  } cases[] = {
      {"nothing", [] {}, 0, ""},
      {"launch failure",
       [] { throw base::Exception(base::FailureKind::JavaLaunch, "No runtime."); }, 1,
       "Fatal Error: No runtime."},
      {"out of memory", [] { throw std::bad_alloc(); }, 1,
       "Fatal Error: The launcher ran out of memory."},
      {"other C++ exception", [] { throw std::length_error("basic_string::_M_create"); }, 1,
       "Fatal Error: The launch failed: basic_string::_M_create"},
  };
  bool wasDebugging = launch::isDebugging;
  launch::isDebugging = true;  // the trace line instead of the alert
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    int status = runGuarded(c.part);
    std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << c.name;
    if (c.line.empty()) {
      EXPECT_EQ(written, "") << c.name;
    } else {
      EXPECT_TRUE(written.ends_with("] " + c.line + "\n")) << c.name << ": " << written;
    }
  }
  launch::isDebugging = wasDebugging;
}

}  // namespace
}  // namespace launcher
