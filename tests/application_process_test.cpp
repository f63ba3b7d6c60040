// The process that a user, a desktop or a script starts is the application until it ends: the
// signals sent to it and the signal state it starts with are the application's, so are its
// terminal and its input, and it ends with the application's status. Started unmarked, as a user
// starts it, so that every run goes through the relaunch.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/run.h"
#include "support/waiting.h"

namespace blackbox {
namespace {

using blackbox::PrintTo;

namespace fs = std::filesystem;

RunOptions unmarked(RunOptions options) {
  options.relaunchMarker = false;
  options.timeLimitSeconds = 120;
  return options;
}

unsigned long long signalMask(const std::vector<int>& signals) {
  unsigned long long mask = 0;
  for (int signal : signals) mask |= 1ULL << (signal - 1);
  return mask;
}

struct SignalCase {
  const char* name;
  int signal;
};

const SignalCase kSignalCases[] = {
    {"Interrupt", SIGINT},
    {"Terminate", SIGTERM},
    {"HangUp", SIGHUP},
};

class BlackboxApplicationSignal : public BlackboxTest,
                                  public ::testing::WithParamInterface<SignalCase> {};

// The stand-in application stays in JLI_Launch until the signal comes, and handles none: sent to
// the process that was started, the signal ends the application, as a shell then shows.
TEST_P(BlackboxApplicationSignal, SignalToTheStartedProcessEndsTheApplication) {
  BundleBuilder bundle = typicalBundle(typicalInfo());
  RunOptions options = unmarked(this->options());
  options.environment = {{"STUB_JLI_SLEEP_MS", "600000"}};
  StartedRun started = startLauncher(bundle.executable(), options);
  ASSERT_TRUE(awaitCalls(started, 1)) << finishLauncher(started).describe();
  ::kill(started.pid, GetParam().signal);

  RunResult result = finishLauncher(started);
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.signal, GetParam().signal) << result.describe();
  ASSERT_EQ(result.calls().size(), 1u) << result.describe();
  EXPECT_EQ(result.calls()[0].pid, result.pid);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxApplicationSignal, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

using BlackboxApplicationProcess = BlackboxTest;

// A background job of a script starts with SIGINT and SIGQUIT ignored, a program may start with
// signals blocked: the application gets exactly what the started process got.
TEST_F(BlackboxApplicationProcess, SignalMaskAndIgnoredSignalsReachTheApplicationAsStarted) {
  BundleBuilder bundle = typicalBundle(typicalInfo());
  struct Case {
    std::vector<int> ignored, blocked;
  } cases[] = {{{}, {}}, {{SIGINT, SIGQUIT, SIGUSR1}, {SIGUSR2, SIGTERM}}};
  for (const Case& c : cases) {
    RunOptions options = unmarked(this->options());
    options.ignoredSignals = c.ignored;
    options.blockedSignals = c.blocked;
    RunResult result = run(bundle, options);
    ASSERT_EQ(result.exitStatus, 0) << result.describe();
    std::vector<StubRecord> calls = result.calls();
    ASSERT_EQ(calls.size(), 1u) << result.describe();
    // The C library's posix_spawn, which the runner starts the launcher with, leaves its own two
    // real-time signals ignored in the new process: only the standard signals (1 to 31) count.
    const unsigned long long standard = (1ULL << 31) - 1;
    EXPECT_EQ(calls[0].ignoredSignals & standard, signalMask(c.ignored))
        << std::hex << calls[0].ignoredSignals;
    EXPECT_EQ(calls[0].blockedSignals & standard, signalMask(c.blocked))
        << std::hex << calls[0].blockedSignals;
  }
}

// A small Java program that ends in the way its arguments ask, reads its input, or waits for a
// signal; it says "ready" before it reads and "waiting" before it waits.
const char kProbeSource[] = R"(
import java.io.BufferedReader;
import java.io.InputStreamReader;

public final class Probe {
  public static void main(String[] args) throws Exception {
    switch (args[0]) {
      case "exit":
        System.exit(Integer.parseInt(args[1]));
        break;
      case "throw":
        throw new IllegalStateException("thrown by the application");
      case "read":
        System.out.println("ready");
        String line = new BufferedReader(new InputStreamReader(System.in)).readLine();
        System.out.println("read: " + line);
        if (args.length > 1) waitForever();
        break;
      case "wait":
        waitForever();
        break;
    }
  }

  static void waitForever() throws InterruptedException {
    System.out.println("waiting");
    Thread.sleep(Long.MAX_VALUE);
  }
}
)";

const char kJdk17[] = "/usr/lib/jvm/java-17-openjdk-amd64";

// In the sanitizer build the JVM runs inside the instrumented launcher: its own signal handlers
// stay in charge, and the leak scan, which crashes on the JVM's threads, is off.
const char kJvmAsanOptions[] =
    "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0";

// A bundle whose runtime is a link to JDK 17's libjli.so and whose Classes folder holds Probe.
class RealApplication : public BlackboxTest {
 protected:
  void SetUp() override {
    std::error_code error;
    jdk_ = fs::canonical(kJdk17, error).string();
    if (error || ::access((jdk_ + "/bin/javac").c_str(), X_OK) != 0 ||
        ::access((jdk_ + "/lib/libjli.so").c_str(), R_OK) != 0) {
      GTEST_SKIP() << kJdk17 << " with javac is not installed";
    }
    writeFile(folder() + "/Probe.java", kProbeSource);
    RunOptions javac = this->options();
    javac.relaunchMarker = false;
    javac.timeLimitSeconds = 120;
    javac.arguments = {"-d", bundle_.javaDirectory() + "/Classes", folder() + "/Probe.java"};
    RunResult compiled = runLauncher(jdk_ + "/bin/javac", javac);
    ASSERT_EQ(compiled.exitStatus, 0) << compiled.describe();
    std::string library = bundle_.runtimeLibrary("jdk17");
    makeFolders(fs::path(library).parent_path().string());
    fs::create_symlink(jdk_ + "/lib/libjli.so", library, error);
    ASSERT_FALSE(error) << library << ": " << error.message();
    bundle_.writeInfo(dict({{"CFBundleName", "Probe"},
                            {"CFBundleIdentifier", "com.example.Probe"},
                            {"JVMRuntime", "jdk17"},
                            {"JVMMainClassName", "Probe"}}));
  }

  RunOptions probeOptions(std::vector<std::string> arguments) const {
    RunOptions options = unmarked(this->options());
    options.arguments = std::move(arguments);
    options.environment = {{"ASAN_OPTIONS", kJvmAsanOptions}};
    return options;
  }

  std::string jdk_;
  BundleBuilder bundle_{folder(), "Probe"};
};

struct EndingCase {
  const char* name;
  std::vector<std::string> arguments;
  std::optional<std::string> input;
  int status;
  std::string output;
  std::string errorPart = "";  // a text that standard error holds
};

const EndingCase kEndingCases[] = {
    {"SystemExitGivesItsStatus", {"exit", "3"}, std::nullopt, 3, ""},
    {"UncaughtExceptionGivesOne",
     {"throw"},
     std::nullopt,
     1,
     "",
     "java.lang.IllegalStateException: thrown by the application"},
    {"MainReadsItsInputAndReturns", {"read"}, "a typed line\n", 0, "ready\nread: a typed line\n"},
};

class RealApplicationEnding : public RealApplication,
                              public ::testing::WithParamInterface<EndingCase> {};

TEST_P(RealApplicationEnding, StartedProcessEndsWithTheApplicationsStatus) {
  const EndingCase& row = GetParam();
  RunOptions options = probeOptions(row.arguments);
  options.standardInput = row.input;
  RunResult result = runLauncher(bundle_.executable(), options);
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, row.status) << result.describe();
  EXPECT_EQ(result.standardOutput, row.output) << result.describe();
  EXPECT_NE(result.standardError.find(row.errorPart), std::string::npos) << result.describe();
}

INSTANTIATE_TEST_SUITE_P(Cases, RealApplicationEnding, ::testing::ValuesIn(kEndingCases),
                         [](const auto& info) { return std::string(info.param.name); });

class RealApplicationSignal : public RealApplication,
                              public ::testing::WithParamInterface<SignalCase> {};

// The JVM handles these signals itself: it runs its shutdown and ends with 128 and the number.
TEST_P(RealApplicationSignal, SignalToTheStartedProcessReachesTheJvm) {
  StartedRun started = startLauncher(bundle_.executable(), probeOptions({"wait"}));
  ASSERT_TRUE(awaitOutput(started, "waiting\n")) << finishLauncher(started).describe();
  ::kill(started.pid, GetParam().signal);
  RunResult result = finishLauncher(started);
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, 128 + GetParam().signal) << result.describe();
}

INSTANTIATE_TEST_SUITE_P(Cases, RealApplicationSignal, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminal of the test's own: the launcher leads a new session whose controlling terminal it
// is, as a shell's foreground job, and what the terminal's master side reads is collected.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    slave_ = ::ptsname(master_);
  }
  ~Terminal() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  bool start(const std::string& executable, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment, const std::string& workingDirectory) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened by the new session's leader, the terminal becomes its controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 0, slave_.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    std::vector<std::string> texts{executable};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries = environment;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int error =
        ::posix_spawn(&pid_, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) pid_ = -1;
    return error == 0;
  }

  // Reads what the terminal shows until it holds `text`, within a generous guard.
  bool awaitShown(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (shown_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got <= 0) return false;  // every process of the terminal has closed it
      shown_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }

  // As typed on the terminal's keyboard.
  void type(const std::string& keys) {
    EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // The started process's exit status once it has ended, -1 when it did not end in time or
  // ended by a signal.
  int awaitExit() {
    int status = 0;
    if (!test_support::awaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) != 0; },
                                  std::chrono::seconds(120))) {
      return -1;
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& shown() const { return shown_; }

 private:
  int master_ = -1;
  std::string slave_;
  pid_t pid_ = -1;
  std::string shown_;
};

// Started from a terminal, the application reads the typed line, and Ctrl-C stops it: it is the
// terminal's foreground job for as long as it runs.
TEST_F(RealApplication, TerminalsInputAndInterruptReachTheApplication) {
  Terminal terminal;
  ASSERT_TRUE(terminal.start(bundle_.executable(), {"read", "then-wait"},
                             {"HOME=" + home(), "PATH=/usr/bin:/bin", "TERM=dumb",
                              std::string("ASAN_OPTIONS=") + kJvmAsanOptions},
                             workingDirectory()));
  ASSERT_TRUE(terminal.awaitShown("ready")) << terminal.shown();
  terminal.type("typed on the terminal\n");
  ASSERT_TRUE(terminal.awaitShown("read: typed on the terminal")) << terminal.shown();
  ASSERT_TRUE(terminal.awaitShown("waiting")) << terminal.shown();
  terminal.type("\x03");
  EXPECT_EQ(terminal.awaitExit(), 128 + SIGINT) << terminal.shown();
}

}  // namespace
}  // namespace blackbox
