#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/file_system.h"
#include "platform/test_support.h"

extern char** environ;

namespace platform {
namespace {

using test_support::awaitFile;

class StartProgramTest : public testing::Test {
 protected:
  test_support::TempFolder folder_{"launcher-process"};
  const std::string root_ = folder_.path();
};

TEST_F(StartProgramTest, ProgramRunsWithExactlyTheGivenEnvironment) {
  std::string record = root_ + "/record";
  std::string script = "echo \"$MARK ${HOME-unset} $0 $1\" > '" + record + "'";
  char* arguments[] = {const_cast<char*>("sh"),         const_cast<char*>("-c"),  script.data(),
                       const_cast<char*>("child-name"), const_cast<char*>("one"), nullptr};
  EXPECT_EQ(startProgram("/bin/sh", arguments, ProgramEnvironment::exactly({"MARK=given"})), 0);
  EXPECT_FALSE(environmentVariable("MARK"));
  EXPECT_EQ(awaitFile(record), "given unset child-name one\n");
}

TEST_F(StartProgramTest, FailedStartsReachTheCallerWithNothingWrittenAndNothingLeft) {
  char* arguments[] = {const_cast<char*>("x"), nullptr};
  std::string tooLong(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) * 32, 'x');
  testing::internal::CaptureStderr();
  EXPECT_EQ(startProgram(root_ + "/missing", arguments, ProgramEnvironment::exactly({})), ENOENT);
  EXPECT_EQ(startProgram(root_, arguments, ProgramEnvironment::exactly({})), EACCES);
  EXPECT_EQ(startProgram("/bin/true", arguments, ProgramEnvironment::exactly({"A=" + tooLong})),
            E2BIG);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "every failed child is reaped";
}

// E2BIG has two causes: one string over the limit for one string, or all of them together over
// the limit for the whole command line.
TEST_F(StartProgramTest, StringLimitTellsTheTwoCausesOfAnOverlongCommandLineApart) {
  const std::size_t longest = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) * 32 - 1;
  char* arguments[] = {const_cast<char*>("true"), nullptr};
  auto oneTooLong = ProgramEnvironment::exactly({"A=" + std::string(longest - 1, 'x')});
  EXPECT_FALSE(withinStringLimit(arguments, oneTooLong));
  EXPECT_EQ(startProgram("/bin/true", arguments, oneTooLong), E2BIG);

  // Each fits; together they are over any limit the system sets for the whole (at most 6 MiB).
  auto manyLong = ProgramEnvironment::exactly(
      std::vector<std::string>(64, "A=" + std::string(longest - 2, 'x')));
  EXPECT_TRUE(withinStringLimit(arguments, manyLong));
  EXPECT_EQ(startProgram("/bin/true", arguments, manyLong), E2BIG);

  std::string longArgument(longest, 'x');
  char* longArguments[] = {longArgument.data(), nullptr};
  EXPECT_TRUE(withinStringLimit(
      longArguments, ProgramEnvironment::exactly({"A=" + std::string(longest - 2, 'x')})));
  longArgument.push_back('x');
  longArguments[0] = longArgument.data();
  EXPECT_FALSE(withinStringLimit(longArguments, ProgramEnvironment::exactly({})));
}

TEST(EnvironmentTest, ChangesSetInPlaceAppendAndRemoveEveryEntryOfTheirName) {
  char entries[][16] = {"KEEP=1", "SET=old", "GONE=a", "NOEQUALS", "SET=again", "GONE=b", "X=2"};
  char* variables[] = {entries[0], entries[1], entries[2], entries[3],
                       entries[4], entries[5], entries[6], nullptr};
  char** own = environ;
  environ = variables;
  std::vector<std::string> changed =
      environmentWith({{"SET", "new"}, {"GONE", std::nullopt}, {"NEW", "n"}, {"ABSENT", {}}})
          .strings();
  environ = own;
  EXPECT_EQ(changed, (std::vector<std::string>{"KEEP=1", "SET=new", "NOEQUALS", "X=2", "NEW=n"}));
}

TEST(EnvironmentTest, HoldingKeepsTheOrderAndOnlyTheValuesThatHoldTheText) {
  char entries[][24] = {"A=x$APP_ROOTy", "B=plain", "NOEQUALS", "$APP_ROOT=name", "C=$APP_ROOT"};
  char* variables[] = {entries[0], entries[1], entries[2], entries[3], entries[4], nullptr};
  char** own = environ;
  environ = variables;
  auto holding = environmentHolding("$APP_ROOT");
  auto all = environment();
  environ = own;
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(holding, (Pairs{{"A", "x$APP_ROOTy"}, {"C", "$APP_ROOT"}}));
  EXPECT_EQ(
      all,
      (Pairs{{"A", "x$APP_ROOTy"}, {"B", "plain"}, {"$APP_ROOT", "name"}, {"C", "$APP_ROOT"}}));
}

TEST(SystemErrorTest, WritesTheLineAsPerrorDoes) {
  testing::internal::CaptureStderr();
  writeSystemError("execv error", E2BIG);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "execv error: Argument list too long\n");
}

}  // namespace
}  // namespace platform
