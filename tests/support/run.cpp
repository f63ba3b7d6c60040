/*
 * Starts a launcher as a child process with a controlled environment, waits for it, collects what
 * it wrote, and helps tests compare that with expected texts. startLauncher turns RunOptions into
 * a spawned process whose streams and records go to files in the scratch folder; the StartedRun it
 * returns carries their paths and the time limit to awaitCalls, awaitOutput and finishLauncher.
 * finishLauncher comes last and once per run, since it reaps the process, kills the rest of its
 * group and parses the files into a RunResult. BlackboxTest adds the folders and the typical
 * bundle that the runs use.
 */
#include "support/run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string_view>
#include <thread>

#include "support/waiting.h"

namespace blackbox {
namespace {

// A file that cannot be opened reads as empty text, so a poll simply finds nothing in it yet.
std::string readWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The "=" belongs to the prefix, so that setting PATH leaves an entry such as "PATHS=x" alone. An
// existing entry is overwritten in place, which lets a later call win over an earlier one.
void setVariable(std::vector<std::string>& environment, const std::string& name,
                 const std::string& value) {
  std::string prefix = name + "=";
  for (std::string& entry : environment) {
    if (entry.starts_with(prefix)) {
      entry = prefix + value;
      return;
    }
  }
  environment.push_back(prefix + value);
}

// The result points into the given strings and ends with the null that the spawn calls require.
// The strings must outlive it and must not be changed or moved while it is in use.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Reads the record file afresh at every call, so it can be polled while processes still append to
// it. Records of kind "reentry" do not count.
std::size_t countCalls(const std::string& recordPath) {
  std::vector<StubRecord> records = readStubRecords(recordPath);
  return std::count_if(records.begin(), records.end(),
                       [](const StubRecord& record) { return record.kind == "call"; });
}

// Reaps the adopted processes of the group until none is left, or the deadline passes.
void awaitLeftProcesses(pid_t group, std::chrono::steady_clock::time_point deadline,
                        RunResult& result) {
  // True once waitpid fails with something other than an interruption, false while members of the
  // group still run. Each round first collects all that have ended, so several exits between two
  // polls are recorded together.
  auto noneLeft = [&] {
    while (true) {
      int status = 0;
      pid_t done = ::waitpid(-group, &status, WNOHANG);
      if (done > 0) {
        EndedProcess ended;
        ended.pid = done;
        // Only one of the two applies; the other field keeps its default, -1 for the exit status
        // or 0 for the signal.
        if (WIFEXITED(status)) ended.exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
        result.leftProcesses.push_back(ended);
        continue;
      }
      if (done < 0 && errno == EINTR) continue;
      return done < 0;  // no process of the group is left
    }
  };
  if (!test_support::awaitUntil(noneLeft, deadline - std::chrono::steady_clock::now(),
                                std::chrono::milliseconds(2))) {
    result.timedOut = true;
  }
}

}  // namespace

std::vector<std::string> RunResult::logTexts() const {
  std::vector<std::string> texts;
  for (const LogLine& line : log) texts.push_back(line.text);
  return texts;
}

std::vector<std::string> RunResult::tracedCommandLine() const {
  std::vector<std::string> entries;
  for (const LogLine& line : log) {
    // The number expected next is the count of entries found so far, so with two entries only a
    // line starting "Arg 2: '" is taken. Lines with another number are passed over. The last quote
    // is cut off, and quotes inside the entry stay.
    std::string prefix = "Arg " + std::to_string(entries.size()) + ": '";
    if (line.text.starts_with(prefix) && line.text.ends_with("'")) {
      entries.push_back(line.text.substr(prefix.size(), line.text.size() - prefix.size() - 1));
    }
  }
  return entries;
}

std::vector<std::string> asInspectShows(std::vector<std::string> commandLine) {
  // Descriptor numbers may differ from run to run, so "/proc/self/fd/5" and "/proc/self/fd/12"
  // must both become the same text before a comparison. The pattern is static so that it is
  // compiled only once.
  static const std::regex kMemoryFile("/proc/self/fd/[0-9]+");
  for (std::string& entry : commandLine) {
    entry = std::regex_replace(entry, kMemoryFile, "/proc/self/fd/<fd>");
  }
  return commandLine;
}

std::vector<StubRecord> RunResult::calls() const {
  std::vector<StubRecord> out;
  for (const StubRecord& record : records) {
    if (record.kind == "call") out.push_back(record);
  }
  return out;
}

std::string RunResult::describe() const {
  std::ostringstream out;
  out << (timedOut ? "timed out; " : "") << "exit status " << exitStatus << ", signal " << signal
      << ", " << records.size() << " records";
  for (const EndedProcess& left : leftProcesses) {
    out << "; left process " << left.pid << ": exit status " << left.exitStatus << ", signal "
        << left.signal;
  }
  out << "\n--- standard error:\n" << standardError << "--- standard output:\n" << standardOutput;
  return out.str();
}

StartedRun startLauncher(const std::string& executable, const RunOptions& options) {
  // Shared by all runs of this test process, so that two runs in one scratch folder get different
  // file names; atomic so that this also holds when threads start runs at the same time.
  static std::atomic<int> counter = 0;
  StartedRun started;
  std::string base = options.scratchFolder + "/run-" + std::to_string(++counter);
  started.outputPath = base + ".out";
  started.errorPath = base + ".err";
  started.recordPath = base + ".records";
  started.timeLimitSeconds = options.timeLimitSeconds;
  started.awaitedCalls = options.awaitedCalls;
  started.awaitLeftProcesses = options.awaitLeftProcesses;
  // Orphans of the first process come to this one, which alone can then wait for them.
  if (options.awaitLeftProcesses && ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
    ADD_FAILURE() << "cannot become the subreaper: " << std::strerror(errno);
  }

  // This is only what the program sees as its own name. The file that gets executed is chosen
  // separately, in `program` below.
  std::vector<std::string> arguments{options.argv0.value_or(executable)};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());

  // Built from nothing: no inherited trace flag, marker, loader path, Java or locale variables.
  std::vector<std::string> environment;
  setVariable(environment, "HOME", options.home);
  setVariable(environment, "PATH", "/usr/bin:/bin");
  setVariable(environment, "STUB_JLI_RECORD", started.recordPath);
  // The variable's name holds argv[0] itself: for "/x/App" the entry is "SUBPROC/x/App=1". It must
  // be built before the helper's arguments are put in front, while arguments[0] is still the
  // launcher's.
  if (options.relaunchMarker) setVariable(environment, "SUBPROC" + arguments[0], "1");
  // Comes last, so that a test can replace HOME, PATH, the record path or the marker set above.
  for (const auto& [name, value] : options.environment) setVariable(environment, name, value);

  std::string input = "/dev/null";
  if (options.standardInput) {
    input = base + ".in";
    // The stream is a temporary that closes at the end of this statement, so the whole input is on
    // disk before the process starts.
    std::ofstream(input, std::ios::binary) << *options.standardInput;
  }
  posix_spawn_file_actions_t actions;
  // The actions run in the new process in the order they are added here. The stream files are
  // opened before the change of folder, so a relative scratch folder is still taken from the
  // test's own working directory.
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, started.outputPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, started.errorPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // An open folder takes precedence over a path. This step has to stay ahead of the closing of
  // descriptors below, which would close the folder's descriptor too.
  if (options.workingDirectoryDescriptor >= 0) {
    posix_spawn_file_actions_addfchdir_np(&actions, options.workingDirectoryDescriptor);
  } else if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  }
  // Only the standard streams (and the one passed): nothing that the test's own caller left open
  // reaches the launcher.
  if (options.passedDescriptor >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.passedDescriptor, 3);
  }
  // Starts at 4 when descriptor 3 was just filled with the passed one, else at 3. Done last,
  // because the steps before it still need the test's descriptors.
  posix_spawn_file_actions_addclosefrom_np(&actions, options.passedDescriptor >= 0 ? 4 : 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 means a new group whose id is the child's process id; the later kill and waitpid calls
  // on the negated id depend on that. The signal mask is set even when it is empty, so that
  // signals blocked in the test's own thread are not inherited.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal : options.blockedSignals) sigaddset(&blocked, signal);
  posix_spawnattr_setsigmask(&attributes, &blocked);
  // An ignored signal stays ignored in the new process: ignored here while it starts.
  std::vector<std::pair<int, struct sigaction>> ignored;
  // Handlers do not survive an exec but ignored signals do, so the setting is made in the test
  // process and inherited. Until the loop after the spawn, it holds for all threads of the test
  // process.
  for (int signal : options.ignoredSignals) {
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(signal, &ignore, &previous);
    ignored.emplace_back(signal, previous);
  }

  std::string program = executable;
  // The helper's vector becomes its own path, the scratch folder and the executable, followed by
  // the launcher's argv[0] and arguments.
  if (options.hideInstalledRuntimes) {
    // The helper executes the launcher in its own place, with the same process id.
    arguments.insert(arguments.begin(), {HIDE_RUNTIMES, options.scratchFolder, executable});
    program = HIDE_RUNTIMES;
  }
  // Taken only after the last insertion into `arguments`, because an insertion may move the
  // strings and leave the pointers dangling.
  std::vector<char*> argv = pointers(arguments);
  // Leaves just the terminating null, so not even argv[0] is passed.
  if (options.emptyArgumentVector) argv = {nullptr};
  std::vector<char*> envp = pointers(environment);
  // posix_spawn returns the error number instead of setting errno, so the message below is made
  // from this value. The clean-up in between runs whether or not the start succeeded.
  int error =
      posix_spawn(&started.pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
  for (const auto& [signal, previous] : ignored) ::sigaction(signal, &previous, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << executable << ": " << std::strerror(error);
    // Tells finishLauncher that there is no process to wait for or kill; a group id made from this
    // value would be wrong.
    started.pid = -1;
  }
  return started;
}

namespace {

// The limit counts from this call, not from the start of the process, so each wait on a run has
// the full time again.
bool awaitWithin(const StartedRun& started, const std::function<bool()>& arrived) {
  return test_support::awaitUntil(arrived, std::chrono::seconds(started.timeLimitSeconds),
                                  std::chrono::milliseconds(2));
}

}  // namespace

// Does not reap the process, so finishLauncher is still needed afterwards, also when this returns
// false.
bool awaitCalls(const StartedRun& started, std::size_t count) {
  return awaitWithin(started, [&] { return countCalls(started.recordPath) >= count; });
}

bool awaitOutput(const StartedRun& started, const std::string& text) {
  return awaitWithin(started,
                     [&] { return readWhole(started.outputPath).find(text) != std::string::npos; });
}

// When the start failed, the waiting is skipped and the result keeps its defaults, such as exit
// status -1, together with whatever the files hold.
RunResult finishLauncher(const StartedRun& started) {
  RunResult result;
  result.pid = started.pid;
  if (started.pid > 0) {
    // One deadline covers all three waits below: with a limit of 60 s, a launcher that ends after
    // 50 s leaves 10 s for the awaited calls and the processes left behind.
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(started.timeLimitSeconds);
    int status = 0;
    struct rusage usage {};
    // Polls with WNOHANG, because a blocking wait could not be given up at the deadline. wait4
    // serves instead of waitpid since it also reports the resource usage.
    bool ended = test_support::awaitUntil(
        [&] {
          pid_t done = ::wait4(started.pid, &status, WNOHANG, &usage);
          if (done < 0) ADD_FAILURE() << "waitpid failed";
          return done == started.pid || done < 0;
        },
        deadline - std::chrono::steady_clock::now(), std::chrono::milliseconds(2));
    if (!ended) {
      result.timedOut = true;
      ::kill(-started.pid, SIGKILL);
      ::wait4(started.pid, &status, 0, &usage);
    }
    result.peakMemoryKilobytes = usage.ru_maxrss;
    // After a time-out the exit status stays -1, even if the process managed to exit by itself
    // just before the kill. The signal is still reported, normally SIGKILL in that case.
    if (!result.timedOut && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    // A process started by the launcher may record its call after the launcher has ended, so the
    // count is awaited only now. It has to happen before the group is killed, or such a call might
    // never come.
    if (!result.timedOut &&
        !test_support::awaitUntil(
            [&] { return countCalls(started.recordPath) >= started.awaitedCalls; },
            deadline - std::chrono::steady_clock::now())) {
      result.timedOut = true;
    }
    // Must precede the kill below: these processes are to end by themselves, so that their own
    // exit statuses are recorded and not the effect of SIGKILL.
    if (started.awaitLeftProcesses && !result.timedOut) {
      awaitLeftProcesses(started.pid, deadline, result);
    }
    // Whatever the launcher left behind in its group goes with it; the processes adopted from it
    // are reaped, so that none stays a zombie.
    ::kill(-started.pid, SIGKILL);
    // Blocks until no child of that group is left and waitpid fails; an interrupted wait is tried
    // again.
    while (::waitpid(-started.pid, nullptr, 0) > 0 || errno == EINTR) {
    }
  }
  // Read only after the group has been killed and reaped, so that its processes no longer add to
  // the files.
  result.standardOutput = readWhole(started.outputPath);
  result.standardError = readWhole(started.errorPath);
  splitStandardError(result.standardError, result.log, result.plainErrorLines);
  result.records = readStubRecords(started.recordPath);
  // For looking at what the launcher wrote: BLACKBOX_SHOW_RUNS=1 prints every run.
  if (std::getenv("BLACKBOX_SHOW_RUNS") != nullptr) std::cerr << result.describe() << "\n";
  return result;
}

// Start and finish in one step, for tests that need not act while the launcher runs.
RunResult runLauncher(const std::string& executable, const RunOptions& options) {
  return finishLauncher(startLauncher(executable, options));
}

namespace {

// "2026-12-31 04:00:00.123 ": digits where the stamp has digits, its separators elsewhere.
bool startsWithStamp(std::string_view line) {
  // A "0" stands for any digit and every other character for itself. Only the form is checked, so
  // a month of 99 passes. The trailing blank is part of the form.
  constexpr std::string_view kForm = "0000-00-00 00:00:00.000 ";
  if (line.size() < kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (kForm[i] == '0' ? !digit : line[i] != kForm[i]) return false;
  }
  return true;
}

// Reads "[pid:tid] " at the start of the text.
bool readIds(std::string_view text, long& pid, long& tid, std::size_t& length) {
  // For "[12:34] text" this gives pid 12, tid 34 and length 8, the blank included. The outputs
  // count only when the result is true, since pid may already be set when a later part fails.
  if (text.empty() || text[0] != '[') return false;
  const char* begin = text.data() + 1;
  const char* end = text.data() + text.size();
  auto [afterPid, pidError] = std::from_chars(begin, end, pid);
  if (pidError != std::errc() || afterPid == begin || afterPid == end || *afterPid != ':') {
    return false;
  }
  auto [afterTid, tidError] = std::from_chars(afterPid + 1, end, tid);
  // The remaining length is checked before the two characters are read, so a line that ends right
  // after the number or after "]" is rejected without reading past its end.
  if (tidError != std::errc() || afterTid == afterPid + 1 || end - afterTid < 2 ||
      afterTid[0] != ']' || afterTid[1] != ' ') {
    return false;
  }
  length = static_cast<std::size_t>(afterTid + 2 - text.data());
  return true;
}

std::optional<LogLine> parseLogLine(std::string_view line) {
  if (!startsWithStamp(line)) return std::nullopt;
  // The length of kForm in startsWithStamp; the two must change together.
  constexpr std::size_t kStamp = 24;
  // Starts one character after the stamp, so the process name is never empty. A bracket that does
  // not open valid ids is taken as part of the name: in "a[b][12:34] hi" the first one fails at
  // "b", the second fits, and the name is "a[b]". The first match wins, so brackets in the message
  // do no harm.
  for (std::size_t at = line.find('[', kStamp + 1); at != std::string_view::npos;
       at = line.find('[', at + 1)) {
    LogLine parsed;
    std::size_t length = 0;
    if (readIds(line.substr(at), parsed.pid, parsed.tid, length)) {
      parsed.process = std::string(line.substr(kStamp, at - kStamp));
      parsed.text = std::string(line.substr(at + length));
      return parsed;
    }
  }
  return std::nullopt;
}

}  // namespace

// Appends to both vectors without clearing them. Each keeps its own order, but how log lines and
// other lines were interleaved is lost. Further lines of a message that spans several lines carry
// no stamp and land in `plain`.
void splitStandardError(const std::string& text, std::vector<LogLine>& log,
                        std::vector<std::string>& plain) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline still counts, while a newline at the very end adds no empty
    // line after it.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (std::optional<LogLine> parsed = parseLogLine(line)) {
      log.push_back(std::move(*parsed));
    } else {
      plain.push_back(line);
    }
  }
}

namespace {

// Whether a program can be started with these arguments and this environment: the system's
// limit on a command line, probed with /bin/true.
bool commandLineFits(const std::vector<std::string>& arguments,
                     const std::vector<std::string>& environment) {
  std::vector<char*> argv, envp;
  // The cast only satisfies the parameter type; posix_spawn does not write to the strings.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = -1;
  // A command line that is too long makes the start itself fail, which is the answer sought. Any
  // other failure to start counts as not fitting too.
  if (::posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv.data(), envp.data()) != 0) {
    return false;
  }
  ::waitpid(pid, nullptr, 0);
  return true;
}

}  // namespace

// Finds by trial the largest number of arguments that still fits, then uses ten fewer. The home,
// scratch folder and environment in the options count towards the size, so they must be set before
// the call. The options' previous argv0 and arguments are replaced.
bool leaveNoRoomForTheRelaunch(RunOptions& options) {
  options.argv0 = "/" + std::string(20000, 'x');
  // The environment the run is given (the record file's name is as long for every run).
  std::vector<std::string> environment = {
      "HOME=" + options.home, "PATH=/usr/bin:/bin",
      "STUB_JLI_RECORD=" + options.scratchFolder + "/run-0000.records"};
  for (const auto& [name, value] : options.environment) environment.push_back(name + "=" + value);
  // With its terminating null each argument takes 1000 bytes, so the ten left out later free about
  // 10,000 bytes, less than the 20,001 characters of argv[0] that the marker would need again.
  const std::string argument(999, 'a');
  auto fits = [&](std::size_t count) {
    std::vector<std::string> arguments(count + 1, argument);
    arguments[0] = *options.argv0;
    return commandLineFits(arguments, environment);
  };
  // `low` is a count taken to fit and `high` the next one to try. If at most 100 fit, 64 passes
  // and 128 fails; halving the gap then tries 96, 112, 104, 100, 102 and 101 and ends with low at
  // 100, which gives the run 90 arguments.
  std::size_t low = 0, high = 64;
  while (fits(high) && high <= (std::size_t{1} << 20)) {
    low = high;
    high *= 2;
  }
  while (high - low > 1) {
    std::size_t middle = low + (high - low) / 2;
    (fits(middle) ? low : high) = middle;
  }
  // Also keeps the subtraction below from going under zero, as `low` is at least 21 after it.
  if (low <= 20) return false;
  // Room for the few entries a test's helper program adds in front.
  options.arguments.assign(low - 10, argument);
  return true;
}

// What remains without the dots is compared literally: "...b" accepts a line ending in "b", "a..."
// one starting with "a", and "...b..." one holding "b" anywhere. Dots in the middle have no
// special meaning.
bool matchesPattern(const std::string& line, const std::string& pattern) {
  bool open = pattern.starts_with("..."), ends = pattern.ends_with("...");
  std::string core = pattern.substr(open ? 3 : 0);
  if (ends) core.resize(core.size() - 3);
  if (open && ends) return line.find(core) != std::string::npos;
  if (open) return line.ends_with(core);
  if (ends) return line.starts_with(core);
  return line == core;
}

std::map<std::string, std::string> reportedItems(const std::string& output) {
  std::map<std::string, std::string> items;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // Splits at the first "=", so "a=b=c" gives the name "a" and the value "b=c". Lines without
    // one are skipped, and a repeated name keeps its last value.
    std::size_t equals = line.find('=');
    if (equals != std::string::npos) items[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return items;
}

const std::vector<std::string>& BlackboxTest::typicalCommandLineHead() {
  // Built once and handed out by reference for the rest of the program. The two adjacent literals
  // of the library path join into a single entry; a comma between them would shift all entries
  // after it.
  static const std::vector<std::string> head = {
      "{B}/Contents/MacOS/Example",
      "-Djava.class.path={B}/Contents/Java/Classes",
      "-Djava.library.path={B}/Contents/PlugIns/jdk.jdk/Contents/Home/jre/lib/libmlib_image.dylib:"
      "{B}/Contents/MacOS",
      "-DLibraryDirectory={H}/.local/share",
      "-DDocumentsDirectory={H}/Documents",
      "-DApplicationSupportDirectory={H}/.local/share",
      "-DCachesDirectory={H}/.cache",
      "-DSandboxEnabled=false",
  };
  return head;
}

std::string expand(std::string text, const std::string& bundle, const std::string& home,
                   const std::string& workingDirectory) {
  const std::pair<std::string, const std::string*> tokens[] = {
      {"{B}", &bundle}, {"{H}", &home}, {"{W}", &workingDirectory}};
  // Goes on behind the inserted value, so a value that contains its own token cannot cause an
  // endless loop. The tokens are handled one after the other, so a "{H}" inside the bundle path
  // would be replaced as well.
  for (const auto& [token, value] : tokens) {
    for (std::size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + value->size())) {
      text.replace(at, token.size(), *value);
    }
  }
  return text;
}

// The home and working folders must exist before a run, since the start fails when the new process
// cannot change into its working directory.
BlackboxTest::BlackboxTest() {
  makeFolders(home());
  makeFolders(workingDirectory());
}

RunOptions BlackboxTest::options() const {
  RunOptions options;
  options.home = home();
  options.workingDirectory = workingDirectory();
  options.scratchFolder = folder();
  return options;
}

void BlackboxTest::runJdkTool(const std::string& jdkHome, const std::string& tool,
                              std::vector<std::string> arguments, RunOptions options) const {
  options.arguments = std::move(arguments);
  RunResult run = runLauncher(jdkHome + "/bin/" + tool, options);
  // A time-out or a death by signal leaves the status at -1 and so fails here too. The assertion
  // ends only this function; the calling test goes on unless it checks for the failure itself.
  ASSERT_EQ(run.exitStatus, 0) << tool << ": " << run.describe();
}

RunResult BlackboxTest::run(const BundleBuilder& bundle, RunOptions options) const {
  return runLauncher(bundle.executable(), options);
}

std::string BlackboxTest::expand(const std::string& text, const BundleBuilder& bundle) const {
  // The qualification is needed, because the member functions of the same name hide the free one.
  return blackbox::expand(text, bundle.path(), home(), workingDirectory());
}

std::vector<std::string> BlackboxTest::expand(const std::vector<std::string>& texts,
                                              const BundleBuilder& bundle) const {
  std::vector<std::string> out;
  for (const std::string& text : texts) out.push_back(expand(text, bundle));
  return out;
}

// The expected command line head and kCrashReportOption repeat the name and identifier used here,
// so a change to either has to be made there as well.
Plist BlackboxTest::typicalInfo() {
  return dict({{"CFBundleIdentifier", "com.example.App"},
               {"CFBundleName", "Example"},
               {"JVMRuntime", "jdk.jdk"},
               {"JVMMainClassName", "example.Main"}});
}

BundleBuilder BlackboxTest::typicalBundle(const Plist& info, const std::string& parent) const {
  std::string where = parent.empty() ? folder() : folder() + "/" + parent;
  makeFolders(where);
  BundleBuilder bundle(where, "Example");
  bundle.writeInfo(info).addJavaFolder("");
  // Without a JVMRuntime entry, or with one that is not a string, the bundle gets no runtime,
  // which lets a test build that case by its settings alone.
  for (const auto& [key, value] : info.dictionary) {
    if (key == "JVMRuntime" && value.kind == Plist::Kind::String) bundle.addRuntime(value.string);
  }
  return bundle;
}

}  // namespace blackbox
