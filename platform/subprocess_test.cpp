/*
 * Runs real shell scripts and system tools through runSubprocess and runDetachedWork, then
 * compares exit status, signal, captured text and start error with what each case must give.
 * Scripts, named pipes and result files live in a temporary folder owned by the fixture. Where
 * timing matters, a script writes its background child's pid to a named pipe, so the test knows
 * how far the program has got before it goes on. The interruption test works in a forked child,
 * because leaving an interrupted InterruptibleScope ends the process.
 */
#include "platform/subprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/file_system.h"
#include "tests/support/test_support.h"
#include "tests/support/waiting.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using test_support::awaitEnd;
using test_support::awaitFile;
using test_support::awaitUntil;

class SubprocessTest : public testing::Test {
 protected:
  // A shell script with `body` after its "#!/bin/sh" line.
  std::string script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    std::string file = root_ + "/" + name;
    // The temporary stream closes at the end of the statement. The kernel refuses to execute a
    // file still open for writing (ETXTBSY), so a named stream living on would break the run.
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), mode);
    return file;
  }

  // A named pipe that a script writes a line to once it is where the test wants it.
  std::string fifo(const std::string& name) {
    std::string path = root_ + "/" + name;
    // mkfifo fails on a name that exists, so one test needs a different name for each pipe.
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }

  // Blocks until a writer has written a line to the named pipe: the program's own signal.
  static std::string readLine(const std::string& fifo) {
    // Opening blocks until a writer opens the other end, and the script's redirection blocks
    // likewise until this reader comes, so neither side can miss the other.
    std::ifstream in(fifo);
    std::string line;
    std::getline(in, line);
    return line;
  }

  test_support::TempFolder folder_{"launcher-subprocess"};
  // Initialised from folder_, so it has to stay declared after it.
  const std::string root_ = folder_.path();
};

TEST_F(SubprocessTest, GivesTheArgumentsEnvironmentAndStreamsAsAsked) {
  test_support::EnvironmentGuard environment("SUBPROCESS_TEST_GONE", "here");
  std::string tool = script("echo",
                            "printf '%s|' \"$@\"; printf '[%s][%s]' \"$SUBPROCESS_TEST_SET\" "
                            "\"${SUBPROCESS_TEST_GONE-unset}\"\ncat; echo err >&2; exit 7");
  SubprocessOptions options;
  // The nullopt entry must remove the variable, not empty it: the script's ${NAME-unset} gives
  // "unset" only for a variable that does not exist.
  options.environment = {{"SUBPROCESS_TEST_SET", "a b"}, {"SUBPROCESS_TEST_GONE", std::nullopt}};
  options.input = InputStream::Text;
  options.inputText = "fed\n";
  options.output = OutputStream::Capture;
  options.error = OutputStream::Capture;
  SubprocessResult run = runSubprocess(tool, {"-v", "two words", "", "$HOME;`x`"}, options);
  EXPECT_TRUE(run.started());
  EXPECT_EQ(run.exitStatus, 7);
  // printf repeats its format per argument, so the empty third argument shows as the second of two
  // adjacent bars. The last argument comes back literally because no shell expands it; cat then
  // adds the input text.
  EXPECT_EQ(run.output, "-v|two words||$HOME;`x`|[a b][unset]fed\n");
  EXPECT_EQ(run.error, "err\n");

  // The other options carry over, so output is still captured. The pipe's write end is closed
  // before the fork, which lets cat finish at once.
  options.input = InputStream::EmptyPipe;
  options.error = OutputStream::Null;
  run = runSubprocess(script("pipe", "[ -p /dev/stdin ] && echo pipe; cat; echo err >&2"), {},
                      options);
  EXPECT_EQ(run.output, "pipe\n");
  EXPECT_EQ(run.error, "");
}

TEST_F(SubprocessTest, AFailedStartGivesTheExecsOwnError) {
  std::string orphan = root_ + "/orphan", garbage = root_ + "/garbage";
  std::ofstream(orphan) << "#!" << root_ << "/no-interpreter\n";
  // With neither an ELF header nor "#!", execve itself refuses the file; there is no fallback to a
  // shell as a command line would have.
  std::ofstream(garbage) << "\x01\x02 not a program";
  ::chmod(orphan.c_str(), 0755);
  ::chmod(garbage.c_str(), 0755);
  // All but the last error come from execve through the report pipe; the NUL is refused by
  // buildArgumentVector before any fork. The long argument has 262144 bytes, while Linux allows
  // 131072 for a single one with 4 KiB pages. The explicit length 3 keeps the text after the NUL.
  struct Case {
    const char* what;
    std::string path;
    std::vector<std::string> arguments;
    int error;
  } cases[] = {
      {"missing", root_ + "/missing", {}, ENOENT},
      {"no run bit", script("plain", "echo hi", 0644), {}, EACCES},
      {"a folder", root_, {}, EACCES},
      {"a missing interpreter", orphan, {}, ENOENT},
      {"not a program", garbage, {}, ENOEXEC},
      {"an argument over the system's limit", "/bin/true", {std::string(256 * 1024, 'a')}, E2BIG},
      {"a NUL in an argument", "/bin/true", {std::string("a\0b", 3)}, EINVAL},
  };
  for (const Case& c : cases) {
    SubprocessResult run = runSubprocess(c.path, c.arguments);
    EXPECT_FALSE(run.started()) << c.what;
    EXPECT_EQ(run.startError, c.error) << c.what << ": " << std::strerror(run.startError);
    EXPECT_EQ(run.exitStatus, -1) << c.what;
  }
}

TEST_F(SubprocessTest, TheProgramGetsOnlyItsStandardStreams) {
  // A descriptor of ours without close-on-exec, and the standard input closed, so that the
  // pipes made for the program take the lowest numbers.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  // This copy lacks close-on-exec as well, so it is a second descriptor that must not reach the
  // program.
  int savedInput = ::dup(STDIN_FILENO);
  ::close(STDIN_FILENO);
  SubprocessOptions options;
  options.input = InputStream::Null;
  options.output = OutputStream::Capture;
  SubprocessResult run = runSubprocess("/bin/ls", {"/proc/self/fd"}, options);
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
  ::close(leaked);
  // ls's own descriptor of the folder it lists is the fourth.
  EXPECT_EQ(run.output, "0\n1\n2\n3\n");
}

TEST_F(SubprocessTest, TheTimeLimitEndsTheProgramAndItsGroup) {
  std::string ready = fifo("ready");
  std::string tool = script("stuck", "sleep 1000 &\necho $! > '" + ready + "'\nwait");
  SubprocessOptions options;
  options.ownProcessGroup = true;
  options.timeLimit = 100ms;
  pid_t sleeper = 0;
  // Read on a thread because runSubprocess blocks until the program ends; join makes the pid
  // visible before it is used.
  std::thread reader([&] { sleeper = std::stoi(readLine(ready)); });
  SubprocessResult run = runSubprocess(tool, {}, options);
  reader.join();
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_EQ(run.exitStatus, -1);
  ASSERT_GT(sleeper, 0);
  EXPECT_TRUE(awaitEnd(sleeper)) << "the program's own child outlived it";
}

// In a child of the test: the scope ends the child by the signal, as it would have been.
TEST_F(SubprocessTest, AnInterruptionEndsTheProgramsGroupThenTheProcessBySignal) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    std::string ready = fifo("ready-" + std::to_string(signal));
    std::string report = root_ + "/report-" + std::to_string(signal);
    std::string tool = script("tool", "sleep 1000 &\necho $! > \"$1\"\nwait");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InterruptibleScope scope;
      SubprocessOptions options;
      options.ownProcessGroup = true;
      SubprocessResult run = runSubprocess(tool, {ready}, options);
      // Written while the scope is active, since interruption() gives 0 afterwards. The temporary
      // stream is closed before the signal ends the process.
      std::ofstream(report) << run.interrupted << run.signal << " " << interruption() << " "
                            << signalName(interruption()) << "\n";
      return;  // the scope ends here, and with it the process
    }
    // Once the pid arrives, the scope's handlers are installed and the tool is running, so the
    // signal cannot come too early.
    pid_t sleeper = std::stoi(readLine(ready));
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    // For SIGTERM the line is "19 15 SIGTERM": interrupted as 1, the tool's SIGKILL as 9, then the
    // signal noted by the scope.
    EXPECT_EQ(readFile(report).value_or(""), "1" + std::to_string(SIGKILL) + " " +
                                                 std::to_string(signal) + " " + signalName(signal) +
                                                 "\n");
    EXPECT_TRUE(awaitEnd(sleeper)) << "the program's own child outlived the interruption";
  }
  EXPECT_EQ(signalName(SIGTERM), "SIGTERM");
  EXPECT_EQ(interruption(), 0) << "no scope, no interruption";
}

// The detached program and the detached work hold none of the caller's files: a reader of the
// caller's pipe sees its end at once, while they still run; neither is the caller's child.
TEST_F(SubprocessTest, DetachedProgramsAndWorkHoldNoPipeOfTheCaller) {
  std::string release = root_ + "/release";
  std::string programDone = root_ + "/program-done";
  std::string workDone = root_ + "/work-done";
  long caller = ::getpid();
  // Field 6 of the stat file is the session id. Both comparisons print 1 when session and parent
  // differ from the caller's.
  std::string tool =
      script("detached", "while [ ! -e '" + release + "' ]; do sleep 0.01; done\n" +
                             "echo out; echo err >&2\n" + "s=$(cut -d' ' -f6 /proc/$$/stat)\n" +
                             "echo $(( s != " + std::to_string(::getsid(0)) +
                             " )) $(( PPID != " + std::to_string(caller) +
                             " )) $(readlink /proc/$$/fd/1) > '" + programDone + "'");
  int fds[2];
  // Made without close-on-exec, so only an explicit close in the detached processes can release
  // the write end.
  ASSERT_EQ(::pipe(fds), 0);
  SubprocessOptions options;
  options.detach = true;
  options.output = OutputStream::Capture;  // plays no part once detached
  SubprocessResult run = runSubprocess(tool, {}, options);
  EXPECT_TRUE(run.started());
  EXPECT_EQ(run.output, "");
  ASSERT_TRUE(runDetachedWork([&] {
    awaitUntil([&] { return itemExists(release); }, 60s);
    // Becomes true if the caller's pipe can still be written or standard output cannot; the
    // expected 0 means the pipe is closed and output goes to /dev/null.
    bool wrote = ::write(fds[1], "x", 1) == 1 || ::write(1, "y", 1) != 1;
    std::ofstream(workDone) << (::getpid() != caller) << " " << (::getsid(0) != ::getsid(caller))
                            << " " << wrote << "\n";
  }));
  ::close(fds[1]);
  char byte;
  // Would block for as long as any process held the write end, which is why release is created
  // only afterwards.
  EXPECT_EQ(::read(fds[0], &byte, 1), 0) << "the pipe ends while both still run";
  ::close(fds[0]);
  ASSERT_TRUE(createEmptyFile(release));
  EXPECT_EQ(awaitFile(programDone), "1 1 /dev/null\n");
  EXPECT_EQ(awaitFile(workDone), "1 1 0\n");

  // The report pipe is the one descriptor kept through the detaching, so the second fork's exec
  // error still arrives.
  EXPECT_EQ(runSubprocess(root_ + "/missing", {}, options).startError, ENOENT)
      << "a detached program's failed exec is reported too";
}

}  // namespace
}  // namespace platform
