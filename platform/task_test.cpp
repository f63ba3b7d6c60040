/*
 * Runs small shell scripts through runTask and checks what the caller gets back: the two captured
 * streams, the failure for a program that cannot start, and what the child sees on its standard
 * input. Each test writes its scripts into a temporary folder that lives as long as the test.
 * Where the start must succeed, a helper unwraps the result, or records a test failure and hands
 * back an empty output. A non-zero exit status is no failure, and a stream that is not UTF-8 is
 * absent, which differs from empty.
 */
#include "platform/task.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fstream>

#include "tests/support/test_support.h"

namespace platform {
namespace {

// A temporary folder for the tools of one test, removed afterwards.
class ToolFolder : public test_support::TempFolder {
 public:
  ToolFolder() : TempFolder("task-test") {}

  /// A shell script with `body` after its "#!/bin/sh" line.
  std::string tool(const std::string& name, const std::string& body, bool executable = true) {
    std::string file = path() + "/" + name;
    // The unnamed stream is closed at the end of this statement, so the script is complete, and no
    // longer open for writing, before its mode is set and it is run.
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), executable ? 0755 : 0644);
    return file;
  }
};

// The output of a tool that must start.
TaskOutput ran(const std::string& path, const std::vector<std::string>& arguments) {
  base::Result<TaskOutput> output = runTask(path, arguments);
  EXPECT_TRUE(output) << path << ": " << output.failure().reason;
  return output ? *output : TaskOutput{};
}

TEST(TaskTest, PassesTheArgumentVectorAndIgnoresTheExitStatus) {
  ToolFolder folder;
  // printf repeats its format for each argument, so every one ends in "|"; the last, empty one
  // shows as the second bar of "||".
  std::string tool = folder.tool("args", "printf '%s|' \"$@\"; echo err >&2; exit 3");
  TaskOutput output = ran(tool, {"-v", "1.7+", "two words", "'quoted'", ""});
  EXPECT_EQ(output.standardOutput, "-v|1.7+|two words|'quoted'||");
  EXPECT_EQ(output.standardError, "err\n");
}

TEST(TaskTest, DrainsAMegabyteOnEachStreamWithoutHanging) {
  ToolFolder folder;
  // Both streams at once, each far larger than a pipe holds.
  std::string tool = folder.tool("loud",
                                 "head -c 1048576 /dev/zero | tr '\\0' o &\n"
                                 "head -c 1048576 /dev/zero | tr '\\0' e >&2\n"
                                 "wait");
  // Reading one stream to its end before the other would hang: the shell keeps both open until the
  // blocked writer finishes.
  TaskOutput output = ran(tool, {});
  ASSERT_TRUE(output.standardOutput && output.standardError);
  EXPECT_EQ(*output.standardOutput, std::string(1 << 20, 'o'));
  EXPECT_EQ(*output.standardError, std::string(1 << 20, 'e'));
}

TEST(TaskTest, ToolThatCannotStartIsAFailureWithThePathAndTheSystemError) {
  ToolFolder folder;
  struct Case {
    const char* what;
    std::string path;
    int error;
  } cases[] = {
      {"missing", folder.path() + "/missing", ENOENT},
      {"no run bit", folder.tool("plain", "echo hi", false), EACCES},
      {"a folder", folder.path(), EACCES},
  };
  for (const Case& c : cases) {
    base::Result<TaskOutput> output = runTask(c.path, {});
    ASSERT_FALSE(output) << c.what;
    EXPECT_EQ(output.failure().kind, base::FailureKind::InvalidArgument) << c.what;
    EXPECT_EQ(output.failure().reason, "Cannot start '" + c.path + "': " + std::strerror(c.error))
        << c.what;
  }
}

TEST(TaskTest, TextThatIsNotUtf8IsAbsent) {
  ToolFolder folder;
  struct Case {
    const char* body;
    std::optional<std::string> out, err;
  } cases[] = {
      {"printf 'a\\377'; printf '\\303\\251' >&2", std::nullopt, "\xc3\xa9"},
      {"printf 'ok'; printf '\\300\\200' >&2", "ok", std::nullopt},
      {"printf ''", "", ""},
  };
  // Byte 0xFF (octal 377) occurs in no UTF-8 text, and C0 80 is an overlong form; C3 A9 is valid,
  // and no output gives "".
  for (const Case& c : cases) {
    TaskOutput output = ran(folder.tool("bytes", c.body), {});
    EXPECT_EQ(output.standardOutput, c.out) << c.body;
    EXPECT_EQ(output.standardError, c.err) << c.body;
  }
}

TEST(TaskTest, StandardInputIsAFreshPipeAtItsEnd) {
  ToolFolder folder;
  std::string tool = folder.tool("reader", "[ -p /dev/stdin ] && echo pipe; cat; echo end");
  // The launcher's own input holds text, which the tool must not see.
  int ours[2];
  ASSERT_EQ(::pipe(ours), 0);
  // Seven bytes fit in the pipe's buffer, so this write cannot block although nobody reads yet.
  ASSERT_EQ(::write(ours[1], "leaked\n", 7), 7);
  ::close(ours[1]);
  int savedInput = ::dup(STDIN_FILENO);
  ::dup2(ours[0], STDIN_FILENO);
  ::close(ours[0]);
  TaskOutput output = ran(tool, {});
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
  EXPECT_EQ(output.standardOutput, "pipe\nend\n");
}

TEST(TaskTest, BackgroundProcessHoldingThePipesDoesNotHoldTheReturn) {
  ToolFolder folder;
  std::string tool = folder.tool("detach", "sleep 5 &\necho $!");
  auto started = std::chrono::steady_clock::now();
  // The sleeper inherits both pipes, so waiting for their end would take five seconds, well over
  // the limit of two.
  TaskOutput output = ran(tool, {});
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(2));
  ASSERT_TRUE(output.standardOutput);
  int sleeper = 0;
  const std::string& text = *output.standardOutput;
  std::from_chars(text.data(), text.data() + text.size(), sleeper);
  // A failed parse leaves 0, and kill with 0 would signal the test's own process group.
  if (sleeper > 0) ::kill(sleeper, SIGTERM);
}

}  // namespace
}  // namespace platform
