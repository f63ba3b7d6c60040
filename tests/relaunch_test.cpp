// The relaunch: a process started without its marker, as a user's double click starts it, hands
// the launch to a marked child that loads its runtime from LD_LIBRARY_PATH, and ends.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/run.h"

namespace blackbox {
namespace {

using blackbox::PrintTo;

const char kJreLoadError[] = "Unable to load a Java runtime for this application.";
const char kBundlePathContainsColon[] =
    "The application cannot start from a folder whose path contains a colon (:).";
const char kJdkFolder[] = "{B}/Contents/PlugIns/jdk.jdk/Contents/Home/jre/lib/";
const char kExecutable[] = "{B}/Contents/MacOS/Example";

// Arguments that an exec could mangle: an empty one, one with a blank, one like a marker.
const std::vector<std::string> kArguments = {"one", "", "two words", "SUBPROC=1"};

std::optional<std::string> variable(const StubRecord& record, const std::string& name) {
  auto found = record.environment.find(name);
  if (found == record.environment.end()) return std::nullopt;
  return found->second;
}

// Options for a launcher started without the marker, waited for until its relaunched child ends.
RunOptions unmarked(RunOptions options) {
  options.relaunchMarker = false;
  options.awaitLeftProcesses = true;
  options.timeLimitSeconds = 30;
  return options;
}

struct HandOffCase {
  const char* name;
  std::vector<std::pair<std::string, Plist>> settings;  // over the typical ones
  std::optional<std::string> libraryPath;           // in the relaunched process; absent: not set
  std::optional<std::string> argv0 = std::nullopt;  // the executable's path when absent
  std::string parent = "";                          // folder of the bundle, below the test's folder
  std::vector<std::pair<std::string, std::string>> environment = {};
  std::vector<std::string> log = {};  // written always, by the relaunched process alone
};

const HandOffCase kHandOffCases[] = {
    {"JdkRuntimeGivesItsJreLibFolder", {}, kJdkFolder},
    {"OtherRuntimeGivesTheLibraryFileItself",
     {{"JVMRuntime", "jre1.8.0_202.jre"}},
     "{B}/Contents/PlugIns/jre1.8.0_202.jre/Contents/Home/lib/jli/libjli.dylib"},
    {"JdkSuffixIsCaseSensitive",
     {{"JVMRuntime", "Runtime.JDK"}},
     "{B}/Contents/PlugIns/Runtime.JDK/Contents/Home/lib/jli/libjli.dylib"},
    {"InheritedLibraryPathIsReplaced",
     {},
     kJdkFolder,
     std::nullopt,
     "",
     {{"LD_LIBRARY_PATH", "/opt/lib"}}},
    // The runtime loads from its full path all the same; only the loader's search path is spared.
    {"ColonInTheRuntimeNameLeavesTheLibraryPathOut",
     {{"JVMRuntime", "jdk:1.jdk"}},
     std::nullopt,
     std::nullopt,
     "",
     {{"LD_LIBRARY_PATH", "/opt/lib"}}},
    {"BareNameFoundThroughPath",
     {},
     kJdkFolder,
     "Example",
     "",
     {{"PATH", "{B}/Contents/MacOS:/usr/bin:/bin"}}},
    // The marker is named after argv[0] as given, not after the file it leads to.
    {"BareNameIgnoresTheMarkerOfTheFullPath",
     {},
     kJdkFolder,
     "Example",
     "",
     {{"PATH", "{B}/Contents/MacOS:/usr/bin:/bin"}, {std::string("SUBPROC") + kExecutable, "1"}}},
    {"UnnormalisedPathIgnoresTheMarkerOfTheNormalOne",
     {},
     kJdkFolder,
     "{B}/Contents/./MacOS//Example",
     "",
     {{std::string("SUBPROC") + kExecutable, "1"}}},
    {"RelativePathFromAnotherFolder",
     {},
     kJdkFolder,
     "../x/Example.app/Contents/MacOS/Example",
     "x"},
    {"RelativePathThatLeadsNowhere",
     {},
     kJdkFolder,
     "../elsewhere/Example.app/Contents/MacOS/Example",
     "x"},
    // The child reads the settings without naming what is wrong with them: the relaunched process
    // does, once.
    {"SettingsAreReportedOnceByTheRelaunchedProcess",
     {{"JVMVersion", integer(8)}, {"JREPreferred", boolean(true)}, {"JDKPreferred", boolean(true)}},
     kJdkFolder,
     std::nullopt,
     "",
     {},
     {"Info.plist key JVMVersion is not a string; it is ignored",
      "Specifying both JRE- and JDK-preferred means neither is preferred"}},
};

class BlackboxRelaunch : public BlackboxTest, public ::testing::WithParamInterface<HandOffCase> {};

TEST_P(BlackboxRelaunch, MarkedChildHandsOffAfterTheFirstProcessEnds) {
  const HandOffCase& row = GetParam();
  Plist info = typicalInfo();
  for (const auto& [key, value] : row.settings) info.set(key, value);
  BundleBuilder bundle = typicalBundle(info, row.parent);
  RunOptions options = unmarked(this->options());
  options.arguments = kArguments;
  if (row.argv0) options.argv0 = expand(*row.argv0, bundle);
  for (const auto& [name, value] : row.environment) {
    options.environment.emplace_back(expand(name, bundle), expand(value, bundle));
  }
  const std::string argv0 = options.argv0.value_or(bundle.executable());

  RunResult result = run(bundle, options);
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, 0) << result.describe();
  ASSERT_EQ(result.leftProcesses.size(), 1u) << result.describe();
  const EndedProcess& relaunched = result.leftProcesses[0];
  EXPECT_EQ(relaunched.exitStatus, 0) << result.describe();
  std::vector<StubRecord> calls = result.calls();
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  const StubRecord& call = calls[0];
  EXPECT_NE(call.pid, result.pid);
  EXPECT_EQ(call.pid, relaunched.pid);

  EXPECT_EQ(variable(call, "SUBPROC" + argv0), "1");
  std::optional<std::string> libraryPath;
  if (row.libraryPath) libraryPath = expand(*row.libraryPath, bundle);
  EXPECT_EQ(variable(call, "LD_LIBRARY_PATH"), libraryPath);

  ASSERT_GE(call.argv.size(), kArguments.size() + 2) << result.describe();
  EXPECT_EQ(call.argv[0], argv0);
  std::vector<std::string> tail{"example.Main"};
  tail.insert(tail.end(), kArguments.begin(), kArguments.end());
  EXPECT_EQ(std::vector<std::string>(call.argv.end() - tail.size(), call.argv.end()), tail);
  EXPECT_EQ(call.workingDirectory, workingDirectory());

  // No "fork error" or "execv error", and only what the relaunched process always writes.
  EXPECT_TRUE(result.plainErrorLines.empty()) << result.describe();
  EXPECT_EQ(result.logTexts(), row.log) << result.describe();
  for (const LogLine& line : result.log) EXPECT_EQ(line.pid, relaunched.pid) << line.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxRelaunch, ::testing::ValuesIn(kHandOffCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RelaunchFailureCase {
  const char* name;
  std::vector<std::string> erased;  // from the typical settings
  std::string parent;               // folder of the bundle, below the test's folder
  std::string reason;
  std::string childLine;         // the folder the child found, while tracing
  std::string firstDetail = "";  // the line after the reason, without tracing
};

const RelaunchFailureCase kRelaunchFailureCases[] = {
    {"NoRuntimeFound",
     {"JVMRuntime"},
     "",
     kJreLoadError,
     "Java Runtime Path (absolute): '(null)'",
     "No Java runtime was found on this computer."},
    {"ColonInBundlePath",
     {},
     "a:b",
     kBundlePathContainsColon,
     std::string("Java Runtime Path (absolute): '") + kJdkFolder + "'"},
};

class BlackboxRelaunchFailure
    : public BlackboxTest,
      public ::testing::WithParamInterface<std::tuple<RelaunchFailureCase, bool>> {};

// The child removes an inherited LD_LIBRARY_PATH where it has no safe folder for it; the
// relaunched process then fails as a marked launch would, and the first process has succeeded.
TEST_P(BlackboxRelaunchFailure, RelaunchedProcessReportsTheReasonWithoutLibraryPath) {
  const auto& [row, tracing] = GetParam();
  Plist info = typicalInfo();
  for (const std::string& key : row.erased) info.erase(key);
  BundleBuilder bundle = typicalBundle(info, row.parent);
  RunOptions options = unmarked(this->options());
  options.environment = {{"LD_LIBRARY_PATH", "/opt/lib"}};
  if (tracing) options.environment.emplace_back("TRACE", "1");
  options.hideInstalledRuntimes = true;

  RunResult result = run(bundle, options);
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, 0) << result.describe();
  ASSERT_EQ(result.leftProcesses.size(), 1u) << result.describe();
  const EndedProcess& relaunched = result.leftProcesses[0];
  EXPECT_NE(relaunched.pid, result.pid);
  EXPECT_EQ(relaunched.exitStatus, 1) << result.describe();
  EXPECT_TRUE(result.calls().empty()) << result.describe();
  for (const LogLine& line : result.log) EXPECT_EQ(line.pid, relaunched.pid) << line.text;

  std::vector<std::string> texts = result.logTexts();
  if (tracing) {
    auto library = std::find(texts.begin(), texts.end(), "LD_LIBRARY_PATH = (null)");
    ASSERT_NE(library, texts.end()) << result.describe();
    ASSERT_NE(library, texts.begin());
    EXPECT_EQ(*(library - 1), expand(row.childLine, bundle));
    ASSERT_NE(library + 1, texts.end());
    EXPECT_EQ(*(library + 1), "----- Launching Main 0");
    EXPECT_EQ(texts.back(), "Fatal Error: " + row.reason);
    EXPECT_TRUE(result.plainErrorLines.empty()) << result.describe();
  } else {
    ASSERT_FALSE(result.plainErrorLines.empty()) << result.describe();
    EXPECT_EQ(result.plainErrorLines[0], row.reason) << result.describe();
    if (row.firstDetail.empty()) {
      EXPECT_EQ(result.plainErrorLines.size(), 1u) << result.describe();
    } else {
      ASSERT_GE(result.plainErrorLines.size(), 2u) << result.describe();
      EXPECT_EQ(result.plainErrorLines[1], row.firstDetail) << result.describe();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxRelaunchFailure,
                         ::testing::Combine(::testing::ValuesIn(kRelaunchFailureCases),
                                            ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_Trace" : "_NoTrace");
                         });

struct InPlaceCase {
  const char* name;
  std::optional<std::string> argv0;  // the executable's path when absent
  bool marker;                       // the runner sets the marker to "1"
  std::vector<std::pair<std::string, std::string>> environment = {};
  std::optional<std::string> reentryArgv0 = std::nullopt;  // a second entry of main, unmarked
};

const InPlaceCase kInPlaceCases[] = {
    {"MarkerAlreadySet", std::nullopt, true},
    {"MarkerWithAnEmptyValue", std::nullopt, false, {{std::string("SUBPROC") + kExecutable, ""}}},
    {"EntryDuringTheHandOffNeverRelaunches", std::nullopt, true, {}, "second-entry"},
    // No marker can be named after this argv[0]: neither entry relaunches.
    {"ArgvZeroWithEquals", "/tmp/a=b/Example", false, {}, "/tmp/a=b/Example"},
};

class BlackboxRelaunchInPlace : public BlackboxTest,
                                public ::testing::WithParamInterface<InPlaceCase> {};

TEST_P(BlackboxRelaunchInPlace, StartedProcessHandsOffItself) {
  const InPlaceCase& row = GetParam();
  BundleBuilder bundle = typicalBundle(typicalInfo());
  RunOptions options = this->options();
  options.relaunchMarker = row.marker;
  options.awaitLeftProcesses = true;
  options.timeLimitSeconds = 30;
  options.arguments = {"one"};
  options.argv0 = row.argv0;
  for (const auto& [name, value] : row.environment) {
    options.environment.emplace_back(expand(name, bundle), value);
  }
  if (row.reentryArgv0) {
    options.environment.emplace_back("STUB_JLI_REENTER", "1");
    options.environment.emplace_back("STUB_JLI_REENTER_ARG0", *row.reentryArgv0);
  }

  RunResult result = run(bundle, options);
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, 0) << result.describe();
  EXPECT_TRUE(result.leftProcesses.empty()) << result.describe();
  EXPECT_TRUE(result.plainErrorLines.empty()) << result.describe();
  std::vector<StubRecord> calls = result.calls();
  ASSERT_EQ(calls.size(), row.reentryArgv0 ? 2u : 1u) << result.describe();
  for (const StubRecord& call : calls) EXPECT_EQ(call.pid, result.pid);
  EXPECT_EQ(calls[0].argv[0], row.argv0.value_or(bundle.executable()));
  if (row.reentryArgv0) {
    EXPECT_EQ(calls[1].argv[0], *row.reentryArgv0);
    ASSERT_EQ(result.records.size(), 3u) << result.describe();
    EXPECT_EQ(result.records[2].kind, "reentry");
    EXPECT_EQ(result.records[2].reentryStatus, 0) << "the second entry's own status";
  }
  if (!row.marker && row.environment.empty()) {
    for (const auto& [name, value] : calls[0].environment) {
      EXPECT_FALSE(name.starts_with("SUBPROC")) << name << "=" << value;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxRelaunchInPlace, ::testing::ValuesIn(kInPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

using BlackboxRelaunchRun = BlackboxTest;

// Traced, the relaunched process writes what a marked launch writes, under its own id, after the
// line of the child that found the folder; only the library path differs.
TEST_F(BlackboxRelaunchRun, RelaunchedProcessTracesUnderItsOwnId) {
  BundleBuilder bundle = typicalBundle(typicalInfo());
  RunOptions marked = this->options();
  marked.arguments = kArguments;
  marked.environment = {{"TRACE", ""}};
  RunResult reference = run(bundle, marked);
  ASSERT_EQ(reference.exitStatus, 0) << reference.describe();
  std::vector<std::string> expected = reference.logTexts();
  ASSERT_FALSE(expected.empty()) << reference.describe();
  ASSERT_EQ(expected[0], "LD_LIBRARY_PATH = (null)");
  const std::string folder = expand(kJdkFolder, bundle);
  expected[0] = "LD_LIBRARY_PATH = " + folder;
  expected.insert(expected.begin(), "Java Runtime Path (absolute): '" + folder + "'");

  RunResult result = run(bundle, unmarked(marked));
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, 0) << result.describe();
  ASSERT_EQ(result.leftProcesses.size(), 1u) << result.describe();
  const EndedProcess& relaunched = result.leftProcesses[0];
  EXPECT_EQ(relaunched.exitStatus, 0);
  ASSERT_EQ(result.calls().size(), 1u) << result.describe();
  EXPECT_EQ(result.calls()[0].pid, relaunched.pid);
  EXPECT_EQ(result.logTexts(), expected) << result.describe();
  for (const LogLine& line : result.log) EXPECT_EQ(line.pid, relaunched.pid) << line.text;
  std::vector<std::string> texts = result.logTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Arg 0: '" + bundle.executable() + "'"),
            texts.end());
}

// The first process waits for the exec, never for the application: here the application stays
// in JLI_Launch far beyond the time limit, and the run still ends in time.
TEST_F(BlackboxRelaunchRun, FirstProcessEndsWhileTheApplicationRuns) {
  BundleBuilder bundle = typicalBundle(typicalInfo());
  RunOptions options = this->options();
  options.relaunchMarker = false;
  options.timeLimitSeconds = 20;
  options.awaitedCalls = 1;
  options.environment = {{"STUB_JLI_SLEEP_MS", "600000"}};

  auto start = std::chrono::steady_clock::now();
  RunResult result = run(bundle, options);
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, 0) << result.describe();
  EXPECT_LT(elapsed, std::chrono::seconds(20));
  std::vector<StubRecord> calls = result.calls();
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  EXPECT_NE(calls[0].pid, result.pid);
}

// An argv[0] that fits the system's limit for one string while the marker built from it does not:
// the exec fails, and the first process learns it.
TEST_F(BlackboxRelaunchRun, FailedExecEndsTheFirstProcessWithStatusOne) {
  constexpr std::size_t kLongestString = 128 * 1024 - 1;  // the system's limit, without the NUL
  BundleBuilder bundle = typicalBundle(typicalInfo());
  RunOptions options = unmarked(this->options());
  options.argv0 = "/" + std::string(kLongestString - 1, 'x');

  RunResult result = run(bundle, options);
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, 1) << result.describe();
  EXPECT_TRUE(result.leftProcesses.empty()) << "the failed child is the first process's to reap";
  EXPECT_TRUE(result.calls().empty()) << result.describe();
  EXPECT_TRUE(result.log.empty()) << result.describe();
  EXPECT_EQ(result.plainErrorLines, std::vector<std::string>{"execv error: Argument list too long"})
      << result.describe();
}

}  // namespace
}  // namespace blackbox
