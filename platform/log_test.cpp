#include "platform/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

TEST(LogTest, RendersEachConversion) {
  const LogArgument arguments[] = {std::optional<std::string>("a%db"), 42, "c",
                                   base::Date{86400, 5}};
  EXPECT_EQ(renderFormat("%@|%d|%s|%@|100%%", arguments),
            "a%db|42|c|1970-01-02 00:00:00 +0000|100%");
}

TEST(LogTest, AbsentValuesRenderAsNull) {
  const LogArgument arguments[] = {std::optional<std::string>(), static_cast<const char*>(nullptr)};
  EXPECT_EQ(renderFormat("'%@' '%s'", arguments), "'(null)' '(null)'");
}

TEST(LogTest, WritesOneLineInFoundationForm) {
  testing::internal::CaptureStderr();
  nsLog("Arg %d: '%s'", 3, "x\ny");
  nsLog("Fatal Error: %@\n", std::string("reason"));
  std::string written = testing::internal::GetCapturedStderr();
  std::regex line(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} unit_tests\[\d+:\d+\] Arg 3: 'x\ny'\n)"
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} unit_tests\[\d+:\d+\] Fatal Error: reason\n)");
  EXPECT_TRUE(std::regex_match(written, line)) << written;
}

// A plan recorded on one thread keeps its own lines only: another thread's are written at once.
TEST(LogTest, RecordingKeepsTheLinesOfItsOwnThread) {
  std::vector<std::string> lines;
  testing::internal::CaptureStderr();
  {
    LogRecording recording(lines);
    nsLog("planned");
    std::thread([] { nsLog("listener"); }).join();
  }
  std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines, std::vector<std::string>{"planned"});
  EXPECT_NE(written.find("] listener\n"), std::string::npos) << written;
  EXPECT_EQ(written.find("planned"), std::string::npos) << written;
}

}  // namespace
}  // namespace platform
