/*
 * Exercises replacing a process with another program, building its environment and reporting a
 * failed exec. A successful exec never returns, so that case runs in a forked child whose output
 * goes to a file, and the parent judges it by the exit status and that file. Failing execs do
 * return, so they run in the test process itself. The environment tests point the global environ
 * at a local array, collect the results and put the old pointer back before they assert.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "platform/file_system.h"
#include "tests/support/test_support.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace platform {
namespace {

class ExecProgramTest : public testing::Test {
 protected:
  // Runs `part` in a child whose standard output is the file `output`, and waits for it; the
  // child's exit status, 255 when it ended otherwise.
  int inChild(const std::string& output, const std::function<void()>& part) {
    pid_t child = ::fork();
    if (child == 0) {
      int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // The child leaves through _exit, so it neither runs the exit handlers nor flushes the stdio
      // buffers it inherited from the test process. Status 254 means the redirection failed; 253
      // below means `part` returned, as it does when its exec fails.
      if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(254);
      part();
      ::_exit(253);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
  }

  // Must stay declared before root_, which is initialised from it.
  test_support::TempFolder folder_{"launcher-process"};
  const std::string root_ = folder_.path();
};

// The same process goes on as the program, with what it had written but not yet flushed.
TEST_F(ExecProgramTest, ProgramReplacesTheProcessWithExactlyTheGivenEnvironment) {
  std::string output = root_ + "/output";
  std::string record = root_ + "/record";
  // After `-c script`, sh takes the next argument as $0 and the one after as $1. ${HOME-unset}
  // prints "unset" only when HOME is absent, which shows that nothing was inherited, and $$ is the
  // shell's own process id.
  std::string script = "echo \"$MARK ${HOME-unset} $0 $1 $$\"; exit 7";
  char* arguments[] = {const_cast<char*>("sh"),         const_cast<char*>("-c"),  script.data(),
                       const_cast<char*>("child-name"), const_cast<char*>("one"), nullptr};
  int status = inChild(output, [&] {
    std::string pid = std::to_string(::getpid());
    // A file's stream is fully buffered: the text stays in the buffer until the exec flushes it.
    std::fputs(("buffered " + pid + "\n").c_str(), stdout);
    execProgram("/bin/sh", arguments, ProgramEnvironment::exactly({"MARK=given"}));
  });
  EXPECT_EQ(status, 7);
  std::string written = readFile(output).value_or("");
  // "buffered " is 9 characters long: in "buffered 4321\n" the newline stands at 13, so 13 - 9 = 4
  // characters are the id.
  std::string pid = written.substr(9, written.find('\n') - 9);
  // The same id on both lines shows that no new process was made, and their order shows that the
  // buffer was flushed before the exec.
  EXPECT_EQ(written, "buffered " + pid + "\ngiven unset child-name one " + pid + "\n");
}

TEST_F(ExecProgramTest, FailedExecsReturnTheErrorWithNothingWritten) {
  char* arguments[] = {const_cast<char*>("x"), nullptr};
  // Linux limits one argument or environment string to 32 pages, its closing NUL included: 131072
  // bytes with 4096-byte pages. This text is over it even before "A=" is added.
  std::string tooLong(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) * 32, 'x');
  testing::internal::CaptureStderr();
  base::Failure missing =
      execProgram(root_ + "/missing", arguments, ProgramEnvironment::exactly({}));
  // Executing a folder is refused with EACCES, not ENOENT.
  base::Failure folder = execProgram(root_, arguments, ProgramEnvironment::exactly({}));
  base::Failure over =
      execProgram("/bin/true", arguments, ProgramEnvironment::exactly({"A=" + tooLong}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(missing.kind, base::FailureKind::System);
  EXPECT_EQ(missing.reason, std::strerror(ENOENT));
  EXPECT_EQ(folder.kind, base::FailureKind::System);
  EXPECT_EQ(folder.reason, std::strerror(EACCES));
  EXPECT_EQ(over.kind, base::FailureKind::CommandLineTooLong);
}

// E2BIG has two causes: one string over the limit for one string, or all of them together over
// the limit for the whole command line.
TEST_F(ExecProgramTest, StringLimitTellsTheTwoCausesOfAnOverlongCommandLineApart) {
  // The most characters one string may have, with one byte left for the NUL: 131071 with 4096-byte
  // pages.
  const std::size_t longest = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) * 32 - 1;
  char* arguments[] = {const_cast<char*>("true"), nullptr};
  // "A=" and longest - 1 characters make longest + 1, a single character too many.
  auto oneTooLong = ProgramEnvironment::exactly({"A=" + std::string(longest - 1, 'x')});
  EXPECT_FALSE(withinStringLimit(arguments, oneTooLong));
  EXPECT_EQ(execProgram("/bin/true", arguments, oneTooLong).kind,
            base::FailureKind::CommandLineTooLong);

  // Each fits; together they are over any limit the system sets for the whole (at most 6 MiB).
  auto manyLong = ProgramEnvironment::exactly(
      std::vector<std::string>(64, "A=" + std::string(longest - 2, 'x')));
  // Each entry has 2 + (longest - 2) characters, exactly the limit. With 4096-byte pages the 64 of
  // them take 64 * 131072 bytes, which is 8 MiB.
  EXPECT_TRUE(withinStringLimit(arguments, manyLong));
  EXPECT_EQ(execProgram("/bin/true", arguments, manyLong).kind,
            base::FailureKind::CommandLineTooLong);

  // The limit holds for arguments as for variables: exactly `longest` passes, one more does not.
  std::string longArgument(longest, 'x');
  char* longArguments[] = {longArgument.data(), nullptr};
  EXPECT_TRUE(withinStringLimit(
      longArguments, ProgramEnvironment::exactly({"A=" + std::string(longest - 2, 'x')})));
  longArgument.push_back('x');
  // push_back may have moved the text, so the old pointer can't be used again.
  longArguments[0] = longArgument.data();
  EXPECT_FALSE(withinStringLimit(longArguments, ProgramEnvironment::exactly({})));
}

// The two SET entries become one at the place of the first, both GONE entries go, and NEW lands at
// the end. An entry without '=' is kept, and removing the absent name changes nothing.
TEST(EnvironmentTest, ChangesSetInPlaceAppendAndRemoveEveryEntryOfTheirName) {
  char entries[][16] = {"KEEP=1", "SET=old", "GONE=a", "NOEQUALS", "SET=again", "GONE=b", "X=2"};
  char* variables[] = {entries[0], entries[1], entries[2], entries[3],
                       entries[4], entries[5], entries[6], nullptr};
  char** own = environ;
  environ = variables;
  std::vector<std::string> changed =
      environmentWith({{"SET", "new"}, {"GONE", std::nullopt}, {"NEW", "n"}, {"ABSENT", {}}})
          .strings();
  // Put back before the assertion, since the array lives only as long as this test's stack frame.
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
  // The match is on any part of the value, so "x$APP_ROOTy" counts. An entry with the text only in
  // its name does not.
  EXPECT_EQ(holding, (Pairs{{"A", "x$APP_ROOTy"}, {"C", "$APP_ROOT"}}));
  EXPECT_EQ(
      all,
      (Pairs{{"A", "x$APP_ROOTy"}, {"B", "plain"}, {"$APP_ROOT", "name"}, {"C", "$APP_ROOT"}}));
}

TEST(SystemErrorTest, WritesTheLineAsPerrorDoes) {
  char* arguments[] = {const_cast<char*>("true"), nullptr};
  std::string tooLong(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) * 32, 'x');
  base::Failure failure =
      execProgram("/bin/true", arguments, ProgramEnvironment::exactly({"A=" + tooLong}));
  testing::internal::CaptureStderr();
  writeSystemError("execv error", failure);
  // The failure's kind is CommandLineTooLong rather than System, yet the line still ends with the
  // system's own message for E2BIG.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "execv error: Argument list too long\n");
}

}  // namespace
}  // namespace platform
