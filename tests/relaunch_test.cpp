// The relaunch: a process started without its marker, as a user's double click starts it,
// replaces its own image with a marked run of the executable that loads its runtime from
// LD_LIBRARY_PATH: the process that was started is the one that hands off.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/binary_list.h"
#include "support/run.h"

namespace blackbox {
namespace {

using blackbox::PrintTo;

const char kJreLoadError[] = "Unable to load a Java runtime for this application.";
const char kBundlePathContainsColon[] =
    "The application cannot start from a folder whose path contains a colon (:).";
const char kJdkFolder[] = "{B}/Contents/PlugIns/jdk.jdk/Contents/Home/jre/lib/";
const char kExecutable[] = "{B}/Contents/MacOS/Example";
const char kHandoffVariable[] = "BUNDLE_LAUNCHER_SETTINGS";

// Arguments that an exec could mangle: an empty one, one with a blank, one like a marker.
const std::vector<std::string> kArguments = {"one", "", "two words", "SUBPROC=1"};

std::optional<std::string> variable(const StubRecord& record, const std::string& name) {
  auto found = record.environment.find(name);
  if (found == record.environment.end()) return std::nullopt;
  return found->second;
}

// Both images write under the id of the process that was started.
void expectOneProcess(const RunResult& result) {
  for (const LogLine& line : result.log) EXPECT_EQ(line.pid, result.pid) << line.text;
  for (const StubRecord& call : result.calls()) EXPECT_EQ(call.pid, result.pid);
}

// Options for a launcher started without the marker.
RunOptions unmarked(RunOptions options) {
  options.relaunchMarker = false;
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
    // The first process reads the settings without naming what is wrong with them: the relaunched
    // process does, once.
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

TEST_P(BlackboxRelaunch, RelaunchedImageHandsOffInTheStartedProcess) {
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
  std::vector<StubRecord> calls = result.calls();
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  const StubRecord& call = calls[0];
  expectOneProcess(result);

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

  // No "execv error", and only what the relaunched image always writes.
  EXPECT_TRUE(result.plainErrorLines.empty()) << result.describe();
  EXPECT_EQ(result.logTexts(), row.log) << result.describe();

  // The relaunched image took the settings the first one read: it never loaded the reader,
  // and neither the variable nor the file that carried them reaches the runtime, which holds
  // only the standard streams it was started with.
  EXPECT_FALSE(variable(call, kHandoffVariable));
  std::vector<std::string> numbers;
  for (const std::string& descriptor : call.descriptors) {
    numbers.push_back(descriptor.substr(0, descriptor.find(' ')));
  }
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<std::string>{"0", "1", "2"}))
      << ::testing::PrintToString(call.descriptors);
  for (const std::string& object : call.sharedObjects) {
    EXPECT_EQ(object.find("libplist"), std::string::npos) << object;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxRelaunch, ::testing::ValuesIn(kHandOffCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct RelaunchFailureCase {
  const char* name;
  std::vector<std::string> erased;  // from the typical settings
  std::string parent;               // folder of the bundle, below the test's folder
  std::string reason;
  std::string firstLine;         // the folder the first process found, while tracing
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

// The first image leaves an inherited LD_LIBRARY_PATH out where it has no safe folder for it; the
// relaunched image then fails as a marked launch would, and the started process ends with 1.
TEST_P(BlackboxRelaunchFailure, RelaunchedImageReportsTheReasonWithoutLibraryPath) {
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
  EXPECT_EQ(result.exitStatus, 1) << result.describe();
  EXPECT_TRUE(result.calls().empty()) << result.describe();
  expectOneProcess(result);

  std::vector<std::string> texts = result.logTexts();
  if (tracing) {
    // The first image ends with the folder it found; the relaunched one begins with the library
    // path, and writes what the runtime search wrote in the first, alike for its own search.
    auto library = std::find(texts.begin(), texts.end(), "LD_LIBRARY_PATH = (null)");
    ASSERT_NE(library, texts.end()) << result.describe();
    ASSERT_NE(library, texts.begin());
    EXPECT_EQ(*(library - 1), expand(row.firstLine, bundle));
    std::vector<std::string> search(texts.begin(), library - 1);
    EXPECT_TRUE(search.empty() ||
                std::search(library, texts.end(), search.begin(), search.end()) != texts.end())
        << result.describe();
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

// A process started with the marker reads Info.plist itself. A variable naming handed settings
// that no first process handed over (the caller's own descriptors, or none) changes nothing,
// and the runtime never sees it.
TEST_F(BlackboxRelaunchRun, MarkedProcessReadsItsOwnSettingsWhateverTheHandOffVariableSays) {
  BundleBuilder bundle = typicalBundle(typicalInfo());
  for (const char* value : {"", "0", "2", "9", "x"}) {
    // Written anew, so that no launch remembered these settings (launch/file_memo.h): a process
    // that reads them loads libplist.
    bundle.writeInfo(typicalInfo());
    RunOptions options = this->options();
    options.arguments = kArguments;
    if (*value != '\0') options.environment = {{kHandoffVariable, value}};
    RunResult result = run(bundle, options);
    ASSERT_EQ(result.exitStatus, 0) << value << result.describe();
    std::vector<StubRecord> calls = result.calls();
    ASSERT_EQ(calls.size(), 1u) << value << result.describe();
    EXPECT_FALSE(variable(calls[0], kHandoffVariable)) << value;
    EXPECT_EQ(calls[0].argv.back(), kArguments.back()) << value;
    const std::vector<std::string>& objects = calls[0].sharedObjects;
    EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [](const std::string& object) {
      return object.find("libplist") != std::string::npos;
    })) << value;
  }
}

// Traced, the relaunched image writes what a marked launch writes, after the line of the first
// image that found the folder; only the library path differs.
TEST_F(BlackboxRelaunchRun, RelaunchedImageTracesAfterTheFirstImagesLine) {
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
  ASSERT_EQ(result.calls().size(), 1u) << result.describe();
  expectOneProcess(result);
  EXPECT_EQ(result.logTexts(), expected) << result.describe();
  std::vector<std::string> texts = result.logTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Arg 0: '" + bundle.executable() + "'"),
            texts.end());
}

// An argv[0] that fits the system's limit for one string while the marker built from it does not:
// the exec fails, and the started process ends with its message.
TEST_F(BlackboxRelaunchRun, FailedExecEndsTheFirstProcessWithStatusOne) {
  constexpr std::size_t kLongestString = 128 * 1024 - 1;  // the system's limit, without the NUL
  BundleBuilder bundle = typicalBundle(typicalInfo());
  RunOptions options = unmarked(this->options());
  options.argv0 = "/" + std::string(kLongestString - 1, 'x');

  RunResult result = run(bundle, options);
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, 1) << result.describe();
  EXPECT_TRUE(result.calls().empty()) << result.describe();
  EXPECT_TRUE(result.log.empty()) << result.describe();
  EXPECT_EQ(result.plainErrorLines, std::vector<std::string>{"execv error: Argument list too long"})
      << result.describe();
}

// The command line fits the system's limit as the first process got it, but not with the marker
// and LD_LIBRARY_PATH that the relaunch adds: the first image launches itself, unmarked, and
// without the settings' file it made for the relaunch.
TEST_F(BlackboxRelaunchRun, CommandLineOverTheLimitWithTheRelaunchsAdditionsLaunchesInPlace) {
  BundleBuilder bundle = typicalBundle(typicalInfo());
  for (bool tracing : {false, true}) {
    SCOPED_TRACE(tracing ? "traced" : "not traced");
    RunOptions options = unmarked(this->options());
    if (tracing) options.environment.emplace_back("TRACE", "1");
    ASSERT_TRUE(leaveNoRoomForTheRelaunch(options)) << "the system's limit is unexpectedly small";

    RunResult result = run(bundle, options);
    ASSERT_FALSE(result.timedOut) << result.describe();
    EXPECT_EQ(result.exitStatus, 0) << result.describe();
    EXPECT_TRUE(result.plainErrorLines.empty()) << result.describe();
    std::vector<StubRecord> calls = result.calls();
    ASSERT_EQ(calls.size(), 1u) << result.describe();
    EXPECT_EQ(calls[0].pid, result.pid);
    EXPECT_EQ(calls[0].argv[0], *options.argv0);
    std::vector<std::string> tail{"example.Main"};
    tail.insert(tail.end(), options.arguments.begin(), options.arguments.end());
    ASSERT_GE(calls[0].argv.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(calls[0].argv.end() - tail.size(), calls[0].argv.end()),
              tail);
    EXPECT_FALSE(variable(calls[0], "SUBPROC" + *options.argv0));
    EXPECT_FALSE(variable(calls[0], "LD_LIBRARY_PATH"));
    EXPECT_FALSE(variable(calls[0], kHandoffVariable));
    for (const std::string& descriptor : calls[0].descriptors) {
      EXPECT_EQ(descriptor.find("bundle-launcher-settings"), std::string::npos) << descriptor;
    }

    std::vector<std::string> texts = result.logTexts();
    auto inPlace = std::find(texts.begin(), texts.end(),
                             "Launching without relaunch: the command line is too long");
    if (!tracing) {
      EXPECT_TRUE(texts.empty()) << result.describe();
      continue;
    }
    ASSERT_NE(inPlace, texts.end()) << result.describe();
    ASSERT_NE(inPlace + 1, texts.end());
    EXPECT_EQ(*(inPlace + 1), "LD_LIBRARY_PATH = (null)");
    for (const LogLine& line : result.log) EXPECT_EQ(line.pid, result.pid) << line.text;
  }
}

struct UnreadableInfoCase {
  const char* name;
  std::string bytes;
};

// A binary list holding one string whose UTF-16 text has a NUL inside ("a", U+0000, "b").
std::string binaryListWithNulInString() {
  test_lists::BinaryList list{1, 1, {}};
  list.add("\xD1" + list.ref(1) + list.ref(2));  // a dictionary of one entry
  list.add(test_lists::BinaryList::ascii("CFBundleName"));
  list.add(test_lists::BinaryList::utf16(std::string("\0a\0\0\0b", 6)));
  return list.file();
}

const UnreadableInfoCase kUnreadableInfoCases[] = {
    {"MalformedXml", "<plist version=\"1.0\"><dict><key>CFBundleName</key>"},
    {"BinaryStringWithNul", binaryListWithNulInString()},
};

class BlackboxRelaunchUnreadableInfo : public BlackboxTest,
                                       public ::testing::WithParamInterface<UnreadableInfoCase> {};

// Whatever goes wrong while the first image reads the settings, the started process ends with 1
// and a message naming the file, from the first image or from the relaunched one.
TEST_P(BlackboxRelaunchUnreadableInfo, EndsWithStatusOneNamingTheFile) {
  BundleBuilder bundle = typicalBundle(typicalInfo());
  bundle.writeRawInfo(GetParam().bytes);

  RunResult result = run(bundle, unmarked(this->options()));
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, 1) << result.describe();
  EXPECT_TRUE(result.calls().empty()) << result.describe();
  ASSERT_EQ(result.plainErrorLines.size(), 1u) << result.describe();
  EXPECT_NE(result.plainErrorLines[0].find(bundle.infoPlistPath()), std::string::npos)
      << result.describe();
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxRelaunchUnreadableInfo,
                         ::testing::ValuesIn(kUnreadableInfoCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace blackbox
