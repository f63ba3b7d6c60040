// The trace: every line a launch writes while TRACE is set, in order, and none without it.
#include <optional>
#include <string>
#include <vector>

#include "support/run.h"

namespace blackbox {
namespace {

using blackbox::PrintTo;

// Given to every jar a case adds, so that the "File dates" line of the cached jar case is fixed
// text. A change here needs the same change in that line.
constexpr long long kJarDate = 1577934245;  // 2020-01-02 03:04:05 UTC

// One launch and the log it should leave. Paths that differ from run to run stand in `expected` as
// {B}, {H} and {W}, which `expand` fills in for the bundle at hand before the comparison.
struct TraceCase {
  const char* name;
  // Applied in the order given, before the bundle is built from the result.
  std::vector<std::pair<std::string, Plist>> settings;  // over the typical ones
  std::vector<std::string> javaFiles;
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, std::string>> environment;
  // Compared as a whole list, so a line added, dropped or moved in the launcher's trace fails the
  // case until this list follows.
  std::vector<std::string> expected;  // with TRACE set
};

// The two cases take different ways to a class path. The first names no jars, and gets the Classes
// folder and then a.jar from the Java folder; the second lists its entries and puts the cached
// copy of app.jar before them. The argument numbers follow from the settings: the one JVM option
// of the first case is Arg 8 and moves the error file to Arg 9, while the second case has no
// option and its error file is Arg 8. In the second, a "Replacing" line comes before each class
// path entry, also before a.jar, which does not use that variable.
const TraceCase kTraceCases[] = {
    {"JavaDirectoryScan",
     {{"JVMOptions", array({"-Dapp.home=$APP_ROOT"})}},
     {"a.jar"},
     {"file.txt"},
     {},
     {
         "LD_LIBRARY_PATH = (null)",
         "----- Launching Main 0",
         "Bundle Name 'com.example.App'",
         "Loading Application: 'Example'",
         "Working Directory: '{W}'",
         "Java Runtime Path (relative): '{B}/Contents/PlugIns/jdk.jdk'",
         "Java Runtime Path (absolute): "
         "'{B}/Contents/PlugIns/jdk.jdk/Contents/Home/jre/lib/libmlib_image.dylib'",
         "Main Class Name example.Main",
         "Java Directory {B}/Contents/Java",
         "Option Passed (and translated): -Dapp.home={B} ",
         "Command line passed to application:",
         "Arg 0: '{B}/Contents/MacOS/Example'",
         "Arg 1: '-Djava.class.path={B}/Contents/Java/Classes:{B}/Contents/Java/a.jar'",
         "Arg 2: '-Djava.library.path="
         "{B}/Contents/PlugIns/jdk.jdk/Contents/Home/jre/lib/libmlib_image.dylib:"
         "{B}/Contents/MacOS'",
         "Arg 3: '-DLibraryDirectory={H}/.local/share'",
         "Arg 4: '-DDocumentsDirectory={H}/Documents'",
         "Arg 5: '-DApplicationSupportDirectory={H}/.local/share'",
         "Arg 6: '-DCachesDirectory={H}/.cache'",
         "Arg 7: '-DSandboxEnabled=false'",
         "Arg 8: '-Dapp.home={B}'",
         "Arg 9: '-XX:ErrorFile={H}/.local/state/com.example.App/hs_err_pid%p.log'",
         "Arg 10: 'example.Main'",
         "Arg 11: 'file.txt'",
         "Launching via new thread",
         "==== Finished Launch",
     }},
    {"ClassPathListWithCachedJar",
     {{"JVMRuntime", "jre"},
      {"CFBundleName", "Cached App"},
      {"WorkingDirectory", "$APP_ROOT/Contents"},
      {"JVMApplicationBundle", "app.jar"},
      {"JVMClassPath", array({"$APP_ROOT/Contents/Java/a.jar", "$JVM_RUNTIME/ext/b.jar"})}},
     {"app.jar"},
     {},
     {{"LD_LIBRARY_PATH", "/opt/lib"}},
     {
         "LD_LIBRARY_PATH = /opt/lib",
         "----- Launching Main 0",
         "Bundle Name 'com.example.App'",
         "Loading Application: 'Cached App'",
         "Working Directory: '{B}/Contents'",
         "Java Runtime Path (relative): '{B}/Contents/PlugIns/jre'",
         "Java Runtime Path (absolute): "
         "'{B}/Contents/PlugIns/jre/Contents/Home/lib/jli/libjli.dylib'",
         "Main Class Name example.Main",
         "Application Bundle is {B}/Contents/Java/app.jar",
         "Cache Path is {H}/.cache",
         "Create directory {H}/.cache/Brevanta/Research",
         "File dates 2020-01-02 03:04:05 +0000 vs. (null)",
         "Copy {B}/Contents/Java/app.jar to cache: {H}/.cache/Brevanta/Research/Cached App.jar",
         "Remove destination 0",
         "Replacing $JVM_RUNTIME by '{B}/Contents/PlugIns/jre/Contents/Home/lib/jli/libjli.dylib'",
         "Appended classpath with '{B}/Contents/Java/a.jar'",
         "Replacing $JVM_RUNTIME by '{B}/Contents/PlugIns/jre/Contents/Home/lib/jli/libjli.dylib'",
         "Appended classpath with "
         "'{B}/Contents/PlugIns/jre/Contents/Home/lib/jli/libjli.dylib/ext/b.jar'",
         "Command line passed to application:",
         "Arg 0: '{B}/Contents/MacOS/Example'",
         "Arg 1: '-Djava.class.path={H}/.cache/Brevanta/Research/Cached App.jar:"
         "{B}/Contents/Java/a.jar:"
         "{B}/Contents/PlugIns/jre/Contents/Home/lib/jli/libjli.dylib/ext/b.jar'",
         "Arg 2: '-Djava.library.path={B}/Contents/PlugIns/jre/Contents/Home/lib/jli/libjli.dylib:"
         "{B}/Contents/MacOS'",
         "Arg 3: '-DLibraryDirectory={H}/.local/share'",
         "Arg 4: '-DDocumentsDirectory={H}/Documents'",
         "Arg 5: '-DApplicationSupportDirectory={H}/.local/share'",
         "Arg 6: '-DCachesDirectory={H}/.cache'",
         "Arg 7: '-DSandboxEnabled=false'",
         "Arg 8: '-XX:ErrorFile={H}/.local/state/com.example.App/hs_err_pid%p.log'",
         "Arg 9: 'example.Main'",
         "Launching via new thread",
         "==== Finished Launch",
     }},
};

// Unset, set to a value, and set to nothing: only its presence counts.
const std::optional<std::string> kTraceValues[] = {std::nullopt, "1", ""};

// The parameter is a tuple in the order in which `Combine` below lists its generators: the case,
// then the value of TRACE. Two cases and three values make six tests.
class BlackboxTrace
    : public BlackboxTest,
      public ::testing::WithParamInterface<std::tuple<TraceCase, std::optional<std::string>>> {};

// Each case also runs without TRACE, with the same bundle and arguments, so the launch itself must
// succeed either way and only the log may differ.
TEST_P(BlackboxTrace, WritesExactlyTheTraceLinesInOrder) {
  const auto& [row, trace] = GetParam();
  Plist info = typicalInfo();
  for (const auto& [key, value] : row.settings) info.set(key, value);
  BundleBuilder bundle = typicalBundle(info);
  for (const std::string& file : row.javaFiles) {
    // The content is plain text such as "jar a.jar", not a real archive. The time is set after the
    // file is added, since writing it would bring the time back to the present.
    bundle.addJavaFile(file, "jar " + file);
    setModificationTime(bundle.javaDirectory() + "/" + file, kJarDate);
  }
  // The `this->` is needed because the new variable already hides the method of the same name in
  // its own initializer.
  RunOptions options = this->options();
  options.arguments = row.arguments;
  options.environment = row.environment;
  // Tests whether a value is present, not what it holds, so the empty string still adds TRACE to
  // the environment.
  if (trace) options.environment.emplace_back("TRACE", *trace);

  RunResult result = run(bundle, options);
  // A failed launch stops the test here; the checks below carry on after a failure, so one run can
  // report several differences.
  ASSERT_EQ(result.exitStatus, 0) << result.describe();
  EXPECT_EQ(result.calls().size(), 1u);
  // Stays empty without TRACE, so the same comparison then proves that nothing was logged.
  std::vector<std::string> expected;
  if (trace) expected = expand(row.expected, bundle);
  EXPECT_EQ(result.logTexts(), expected) << result.describe();
  EXPECT_TRUE(result.plainErrorLines.empty()) << result.describe();
  // On Linux the main thread's id equals the process id, so equal numbers show which thread wrote
  // the line. This holds even for "Launching via new thread". With an empty log the loop checks
  // nothing.
  for (const LogLine& line : result.log) {
    EXPECT_EQ(line.process, "Example");
    EXPECT_EQ(line.pid, line.tid) << "all on the main thread: " << line.text;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxTrace,
                         ::testing::Combine(::testing::ValuesIn(kTraceCases),
                                            ::testing::ValuesIn(kTraceValues)),
                         [](const auto& info) {
                           // Gives names such as JavaDirectoryScan_NoTrace. Absence is tested
                           // first because an empty optional must not be dereferenced. The test
                           // framework wants unique names of letters, digits and underscores,
                           // which limits what a case may be called.
                           const auto& trace = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param).name) + (!trace ? "_NoTrace"
                                                                               : trace->empty()
                                                                                   ? "_EmptyTrace"
                                                                                   : "_Trace");
                         });

}  // namespace
}  // namespace blackbox
