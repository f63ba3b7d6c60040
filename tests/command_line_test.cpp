// The Java command line that a launch hands to JLI_Launch, seen from the stand-in runtime.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/open_count.h"
#include "support/run.h"

namespace blackbox {
namespace {

using blackbox::PrintTo;

const std::vector<std::string>& kJdkHead = blackbox::BlackboxTest::typicalCommandLineHead();

// Rows are filled by position, so one that sets a late member must spell out the earlier ones;
// that is why some rows repeat kJdkHead and std::nullopt.
struct CommandLineCase {
  const char* name;
  std::vector<std::pair<std::string, Plist>> settings;  // over the typical ones
  std::vector<std::string> arguments;
  std::vector<std::string> tail;  // after the eight head entries
  // Replaced as a whole by the row whose runtime folder does not end in .jdk, because its
  // java.library.path differs.
  std::vector<std::string> head = kJdkHead;
  // Without a value, the first entry of head is what the runtime should see as argv[0].
  std::optional<std::string> argv0 = std::nullopt;
  RuntimeFile runtimeFile = RuntimeFile::Copy;
  std::string parent = "";  // folder of the bundle, below the test's folder
};

// The order expected throughout is head, JVMOptions, JVMDefaultOptions, crash report option, main
// class, JVMArguments, then the launch's arguments or the defaults. With no lists that makes 8 + 2
// = 10 entries. The IgnorePSN rows fix the pattern as "-psn_", one ASCII digit, "_" and one or
// more ASCII digits, matched against the whole argument: "-psn_9_7" goes, while "-psn_12_5",
// "-psn_0_" and "-psn_0_1\n" stay.
const CommandLineCase kCommandLineCases[] = {
    {"NoListsNoArgumentsGiveTenEntries", {}, {}, {kCrashReportOption, "example.Main"}},
    {"JVMOptionsExpandAppRootThenTheBundledRuntime",
     {{"JVMOptions", array({"-Xdock:name=Example", "-Dapp.home=$APP_ROOT",
                            "-Dext=$JVM_RUNTIME/Contents/Home/jre/lib/ext"})}},
     {},
     {"-Xdock:name=Example", "-Dapp.home={B}",
      "-Dext={B}/Contents/PlugIns/jdk.jdk/Contents/Home/jre/lib/ext", kCrashReportOption,
      "example.Main"}},
    {"DefaultOptionsExpandOnlyAppRootInPlistOrder",
     {{"JVMDefaultOptions", dict({{"heap", "-Xmx512m"},
                                  {"runtime", "-Drt=$JVM_RUNTIME"},
                                  {"home", "-Dhome=$APP_ROOT"}})}},
     {},
     {"-Xmx512m", "-Drt=$JVM_RUNTIME", "-Dhome={B}", kCrashReportOption, "example.Main"}},
    {"JVMArgumentsFollowTheMainClassBeforeTheProgramArguments",
     {{"JVMArguments", array({"--data=$APP_ROOT/Contents/Resources", "--rt=$JVM_RUNTIME"})}},
     {"file.txt"},
     {kCrashReportOption, "example.Main", "--data={B}/Contents/Resources", "--rt=$JVM_RUNTIME",
      "file.txt"}},
    {"EveryListAndTwoArgumentsGiveFifteenEntries",
     {{"JVMOptions", array({"-Da=1", "-Db=2"})},
      {"JVMDefaultOptions", dict({{"stack", "-Xss2m"}})},
      {"JVMArguments", array({"--verbose"})}},
     {"one", "two"},
     {"-Da=1", "-Db=2", "-Xss2m", kCrashReportOption, "example.Main", "--verbose", "one", "two"}},
    // The default arguments stand in for the launch's own only when it has none.
    {"DefaultArgumentsWhenTheLaunchHasNone",
     {{"JVMArguments", array({"--fixed"})},
      {"JVMDefaultArguments", array({"--open", "$APP_ROOT/x", "$JVM_RUNTIME"})}},
     {},
     {kCrashReportOption, "example.Main", "--fixed", "--open", "{B}/x", "$JVM_RUNTIME"}},
    {"LaunchArgumentsInsteadOfTheDefaultArguments",
     {{"JVMArguments", array({"--fixed"})}, {"JVMDefaultArguments", array({"--open"})}},
     {"given"},
     {kCrashReportOption, "example.Main", "--fixed", "given"}},
    {"DefaultArgumentsWhenIgnorePSNLeavesNone",
     {{"IgnorePSN", boolean(true)}, {"JVMDefaultArguments", array({"--open"})}},
     {"-psn_0_1"},
     {kCrashReportOption, "example.Main", "--open"}},
    {"ProgramArgumentsPassUnchanged",
     {},
     {"", "two words", "\xff\xfe", "$APP_ROOT", "-psn_0_1"},
     {kCrashReportOption, "example.Main", "", "two words", "\xff\xfe", "$APP_ROOT", "-psn_0_1"}},
    {"IgnorePSNDropsTheOnlyArgument",
     {{"IgnorePSN", boolean(true)}},
     {"-psn_0_12345"},
     {kCrashReportOption, "example.Main"}},
    {"IgnorePSNKeepsOtherArgumentsInOrder",
     {{"IgnorePSN", boolean(true)}},
     {"-psn_0_1", "file.txt", "-psn_0_2", "other", "-psn_9_7"},
     {kCrashReportOption, "example.Main", "file.txt", "other"}},
    {"IgnorePSNMatchesTheWholeArgumentOnly",
     {{"IgnorePSN", boolean(true)}},
     {"-psn_12_5", "-psn_0_", "-psn_0_5x", "--psn_0_5", "-PSN_0_5", "x-psn_0_5", "\xff\xfe",
      "-psn_0_1\n", "-psn_\xd9\xa3_1", "-psn_0_\xd9\xa3"},
     {kCrashReportOption, "example.Main", "-psn_12_5", "-psn_0_", "-psn_0_5x", "--psn_0_5",
      "-PSN_0_5", "x-psn_0_5", "\xff\xfe", "-psn_0_1\n", "-psn_\xd9\xa3_1", "-psn_0_\xd9\xa3"}},
    {"IgnorePSNFalseKeepsTheArgument",
     {{"IgnorePSN", boolean(false)}},
     {"-psn_0_12345"},
     {kCrashReportOption, "example.Main", "-psn_0_12345"}},
    {"IgnorePSNAsYesStringFilters",
     {{"IgnorePSN", "YES"}},
     {"-psn_0_1"},
     {kCrashReportOption, "example.Main"}},
    {"IgnorePSNAsSignedPaddedStringFilters",
     {{"IgnorePSN", " +007"}},
     {"-psn_0_1"},
     {kCrashReportOption, "example.Main"}},
    {"IgnorePSNAsNoStringKeeps",
     {{"IgnorePSN", "no"}},
     {"-psn_0_1"},
     {kCrashReportOption, "example.Main", "-psn_0_1"}},
    {"IgnorePSNAsNumberFilters",
     {{"IgnorePSN", integer(2)}},
     {"-psn_0_1"},
     {kCrashReportOption, "example.Main"}},
    {"IgnorePSNAsZeroKeeps",
     {{"IgnorePSN", integer(0)}},
     {"-psn_0_1"},
     {kCrashReportOption, "example.Main", "-psn_0_1"}},
    {"RuntimeWithoutJdkSuffixUsesItsLibraryPathUnchanged",
     {{"JVMRuntime", "Runtime.JDK"}, {"JVMOptions", array({"-Drt=$JVM_RUNTIME"})}},
     {},
     {"-Drt={B}/Contents/PlugIns/Runtime.JDK", kCrashReportOption, "example.Main"},
     {"{B}/Contents/MacOS/Example", "-Djava.class.path={B}/Contents/Java/Classes",
      "-Djava.library.path={B}/Contents/PlugIns/Runtime.JDK/Contents/Home/lib/jli/libjli.dylib:"
      "{B}/Contents/MacOS",
      "-DLibraryDirectory={H}/.local/share", "-DDocumentsDirectory={H}/Documents",
      "-DApplicationSupportDirectory={H}/.local/share", "-DCachesDirectory={H}/.cache",
      "-DSandboxEnabled=false"}},
    {"BareArgvZeroIsPassedAsGiven",
     {},
     {},
     {kCrashReportOption, "example.Main"},
     kJdkHead,
     "Example"},
    {"BundlePathWithBlanksQuotesAndNonAscii",
     {{"JVMOptions", array({"-Dhome=$APP_ROOT"})}},
     {},
     {"-Dhome={B}", kCrashReportOption, "example.Main"},
     kJdkHead,
     std::nullopt,
     RuntimeFile::Copy,
     "My Apps/\xC3\xBC 'q' \"d\" $x `b` \\"},
    {"RuntimeLibraryAsALink",
     {},
     {"x"},
     {kCrashReportOption, "example.Main", "x"},
     kJdkHead,
     std::nullopt,
     RuntimeFile::Link},
};

class BlackboxCommandLine : public BlackboxTest,
                            public ::testing::WithParamInterface<CommandLineCase> {};

// Compares the whole argument vector, so an extra, missing or reordered entry fails the row, and
// then the other parameters of JLI_Launch, which do not depend on the row.
TEST_P(BlackboxCommandLine, HandsTheRuntimeTheExpectedArguments) {
  const CommandLineCase& row = GetParam();
  Plist info = typicalInfo();
  for (const auto& [key, value] : row.settings) info.set(key, value);
  // The bundle is put together by hand here because a row may choose its parent folder and whether
  // the runtime library is a copy or a link.
  std::string parent = row.parent.empty() ? folder() : folder() + "/" + row.parent;
  makeFolders(parent);
  BundleBuilder bundle(parent, "Example");
  bundle.writeInfo(info).addJavaFolder("");
  // Reads the runtime's name from the finished settings, so a row that overrides JVMRuntime gets a
  // runtime folder under that same name.
  for (const auto& [key, value] : info.dictionary) {
    if (key == "JVMRuntime") bundle.addRuntime(value.string, row.runtimeFile);
  }
  RunOptions options = this->options();
  options.arguments = row.arguments;
  options.argv0 = row.argv0;

  RunResult result = run(bundle, options);
  ASSERT_EQ(result.exitStatus, 0) << result.describe();
  std::vector<StubRecord> calls = result.calls();
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  const StubRecord& call = calls[0];

  // The tokens depend on where this bundle lies, so the expectation can be completed only after
  // the bundle exists.
  std::vector<std::string> expected = expand(row.head, bundle);
  for (const std::string& entry : row.tail) expected.push_back(expand(entry, bundle));
  // Done after the expansion, so the given argv[0] is expected literally: "Example" and not the
  // path of the executable.
  if (row.argv0) expected[0] = *row.argv0;
  EXPECT_EQ(call.argv, expected);
  EXPECT_EQ(call.argc, static_cast<int>(expected.size()));
  EXPECT_EQ(call.jargc, 0);
  EXPECT_TRUE(call.jargvIsNull);
  EXPECT_EQ(call.appclassc, 0);
  EXPECT_TRUE(call.appclassvIsNull);
  EXPECT_EQ(call.fullversion, "");
  EXPECT_EQ(call.dotversion, "");
  EXPECT_EQ(call.pname, "java");
  EXPECT_EQ(call.lname, "java");
  EXPECT_EQ(call.javaargs, 0);
  EXPECT_EQ(call.cpwildcard, 0);
  EXPECT_EQ(call.javaw, 0);
  EXPECT_EQ(call.ergo, 0);
  // On Linux the thread id equals the process id only in a process's first thread.
  EXPECT_EQ(call.pid, call.tid) << "the first call runs on the process's main thread";
  // TRACE is not set for this run, so a normal launch is expected to leave no log lines and no
  // other error output.
  EXPECT_TRUE(result.log.empty()) << result.describe();
  EXPECT_TRUE(result.plainErrorLines.empty()) << result.describe();
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxCommandLine, ::testing::ValuesIn(kCommandLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

class BlackboxLaunch : public BlackboxTest {};

// The environment's variables are expanded in the three lists, after the placeholders: a name
// that is not set stays as written, "$$" is one "$", and a value is never expanded again (but
// holds "$APP_ROOT" expanded, as the application sees the variable).
TEST_F(BlackboxLaunch, EnvironmentVariablesExpandInTheOptionAndArgumentLists) {
  // Each entry aims at one rule: "${SETTINGS}x" needs the braces to end the name, "$$SETTINGS"
  // must come out as "$SETTINGS", and "$LOOP" yields the text "$SETTINGS" without a second round.
  Plist info = typicalInfo();
  info.set("JVMOptions", array({"-Dsettings=$SETTINGS/.app", "-Dbraced=${SETTINGS}x",
                                "-Dliteral=$$SETTINGS", "-Dunset=$UNSET_NAME_X/${UNSET_NAME_X}",
                                "-Ddata=$DATA", "-Dloop=$LOOP", "-Drt=$JVM_RUNTIME"}));
  // $JVM_RUNTIME is no placeholder in this list, and it must stay as written although the
  // environment below has a variable of that name.
  info.set("JVMDefaultOptions", dict({{"heap", "-Xmx${HEAP}"}, {"rt", "-Drt=$JVM_RUNTIME"}}));
  info.set("JVMArguments", array({"--home=$SETTINGS", "$$", "$"}));
  info.set("JVMClassPath", array({"$SETTINGS/a.jar"}));
  // Without an identifier, no options of the user's or the launcher's own stand among them.
  info.erase("CFBundleIdentifier");
  BundleBuilder bundle = typicalBundle(info);
  RunOptions options = this->options();
  // JVM_RUNTIME is set to show that the name stays reserved: in JVMOptions the bundled runtime's
  // path wins over "not this", and the value turns up in none of the lists.
  options.environment = {{"SETTINGS", "/home/jo"},
                         {"HEAP", "96m"},
                         {"DATA", "$APP_ROOT/data"},
                         {"LOOP", "$SETTINGS"},
                         {"JVM_RUNTIME", "not this"}};
  RunResult result = run(bundle, options);
  std::vector<StubRecord> calls = result.calls();
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  const std::string& b = bundle.path();
  const std::vector<std::string>& argv = calls[0].argv;
  EXPECT_EQ(argv[1], "-Djava.class.path=$SETTINGS/a.jar") << "the class path is left alone";
  // Skips the eight head entries. The main class follows the options directly here, since the
  // crash report option is absent without an identifier.
  EXPECT_EQ(std::vector<std::string>(argv.begin() + 8, argv.end()),
            (std::vector<std::string>{
                "-Dsettings=/home/jo/.app", "-Dbraced=/home/jox", "-Dliteral=$SETTINGS",
                "-Dunset=$UNSET_NAME_X/${UNSET_NAME_X}", "-Ddata=" + b + "/data",
                "-Dloop=$SETTINGS", "-Drt=" + b + "/Contents/PlugIns/jdk.jdk", "-Xmx96m",
                "-Drt=$JVM_RUNTIME", "example.Main", "--home=/home/jo", "$", "$"}));
}

// java.library.path names the runtime's library and Contents/MacOS, then the folders the
// runtime would search without the option, as its virtual machine library states them; nothing
// more where no virtual machine library tells them.
TEST_F(BlackboxLaunch, LibraryPathEndsWithTheRuntimesOwnFolders) {
#if defined(__x86_64__)
  // Java 8 has a folder named after the processor, both in the runtime and in its default search
  // path. A build for another processor needs its own branch, as the rows below use this name.
  const std::string processor = "amd64";
#elif defined(__aarch64__)
  const std::string processor = "aarch64";
#endif
  const std::string text = folder() + "/libjvm.txt";
  // Holds a list of folders like that of a real library, but in a plain text file; the last row
  // expects it to be passed over because it is not ELF.
  writeFile(text, "%s%s/usr/java/packages/lib:/opt/text\n");
  // Starts with a colon because it is appended straight after Contents/MacOS. An empty text in a
  // row therefore means that no colon is expected either.
  const std::string fake = ":/usr/java/packages/lib:/opt/fake/jni:/usr/lib";
  struct {
    const char* name;
    std::string place;   // below the runtime's home
    std::string source;  // the file put there
    std::string after;   // what follows "{B}/Contents/MacOS"
  } const rows[] = {
      {"server machine", "lib/server/libjvm.so", FAKE_JVM_LIBRARY, fake},
      {"client machine only", "lib/client/libjvm.so", FAKE_JVM_LIBRARY, fake},
      {"Java 8 with its processor folder", "jre/lib/" + processor + "/server/libjvm.so",
       FAKE_JVM8_LIBRARY,
       ":/usr/java/packages/lib/" + processor + ":/usr/lib64:/lib64:/lib:/usr/lib"},
      {"no virtual machine library", "lib/server/other.so", FAKE_JVM_LIBRARY, ""},
      {"an ELF file without the default", "lib/server/libjvm.so", STUB_JLI_LIBRARY, ""},
      {"no ELF file", "lib/server/libjvm.so", text, ""},
  };
  int index = 0;
  for (const auto& row : rows) {
    // Every row gets a folder of its own, case0, case1 and so on, so that a library copied for one
    // row cannot be found by the next.
    BundleBuilder bundle = typicalBundle(typicalInfo(), "case" + std::to_string(index++));
    std::string home = bundle.path() + "/Contents/PlugIns/jdk.jdk/Contents/Home/";
    // Cuts off the file name: "lib/server/libjvm.so" leaves "lib/server", the folder that must
    // exist before the copy.
    makeFolders(home + row.place.substr(0, row.place.rfind('/')));
    std::error_code error;
    // The overload with an error code does not throw, so a failed copy is reported together with
    // the row's name.
    std::filesystem::copy_file(row.source, home + row.place, error);
    ASSERT_FALSE(error) << row.name << ": " << error.message();
    RunResult result = run(bundle);
    std::vector<StubRecord> calls = result.calls();
    ASSERT_EQ(calls.size(), 1u) << row.name << ": " << result.describe();
    ASSERT_GT(calls[0].argv.size(), 2u);
    // The first two folders are the same in all rows; only the part after Contents/MacOS tells
    // whether the library was found and understood.
    EXPECT_EQ(calls[0].argv[2], "-Djava.library.path=" + home + "jre/lib/libmlib_image.dylib:" +
                                    bundle.path() + "/Contents/MacOS" + row.after)
        << row.name;
  }
}

// Waits until the files' status change times lie far enough in the past that a change to them
// could not go unseen (what the launch checks before it remembers what it made of a file): a
// deadline reached at once in a test that wrote them a moment ago.
void awaitSettled(const std::vector<std::string>& files) {
  // The waits do not add up: each deadline counts from the file's own change, so files written
  // together cost about 60 ms in total.
  for (const std::string& file : files) {
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
    // Uses the status change time rather than the modification time, because a program can set the
    // latter to any value. The nanoseconds are kept, since the wait is far shorter than a second.
    auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_ctim.tv_sec) +
            std::chrono::nanoseconds(info.st_ctim.tv_nsec)));
    // A file changed at 100.000 s is waited for until 100.060 s; if that moment has passed, the
    // call returns at once.
    std::this_thread::sleep_until(changed + std::chrono::milliseconds(60));
  }
}

// The same bytes with `from` replaced by `to` (of its length), written in place: the file keeps
// its inode and its size.
void rewriteInPlace(const std::string& path, const std::string& from, const std::string& to) {
  // A different length would change the file's size, and the test could then no longer show that a
  // change of equal size is noticed.
  ASSERT_EQ(from.size(), to.size());
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only the first occurrence is replaced, so `from` should be a text that is unique in the file.
  std::size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from << " in " << path;
  bytes.replace(at, from.size(), to);
  // "r+b" opens the existing file without truncating it, and the write starts at offset 0. Writing
  // a new file and renaming it would give another inode.
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  // Flushes the buffered bytes, which must reach the file before the next launch reads it.
  std::fclose(file);
}

// What a launch made of the bundle's Info.plist and of its runtime's virtual machine library is
// remembered under each file's identity: a later launch of the unchanged files opens neither and
// hands the runtime the same command line; a file changed in place, its size kept, is read again
// at once.
TEST_F(BlackboxLaunch, UnchangedSettingsAndMachineLibraryAreNotReadAgain) {
  // Both ways of starting are covered because an unmarked start passes through two program images,
  // and even then each file may be opened only once.
  for (bool marked : {true, false}) {
    SCOPED_TRACE(marked ? "started marked" : "relaunched");
    // The two rounds use separate bundles, so the first launch of the second round meets files
    // that were not launched before.
    BundleBuilder bundle = typicalBundle(typicalInfo().set("JVMOptions", array({"-Dmark=first"})),
                                         marked ? "marked" : "relaunched");
    std::string home = bundle.path() + "/Contents/PlugIns/jdk.jdk/Contents/Home/";
    std::string machine = home + "lib/server/libjvm.so";
    makeFolders(home + "lib/server");
    std::filesystem::copy_file(FAKE_JVM_LIBRARY, machine);
    const std::string info = bundle.infoPlistPath();
    // The expected option up to the folder that the rewrite below changes; the rest is added at
    // each comparison.
    const std::string start = "-Djava.library.path=" + home +
                              "jre/lib/libmlib_image.dylib:" + bundle.path() +
                              "/Contents/MacOS:/usr/java/packages/lib:";
    RunOptions options = this->options();
    options.relaunchMarker = marked;
    // Performs one launch and checks that each of the two files was opened `opens` times during
    // it. The counters are created before the run so that they see all of it. Anything but exactly
    // one recorded call gives an empty vector, which the size checks or the comparison at the
    // caller turn into a failure.
    auto launch = [&](int opens) {
      OpenCount infoCount(info), machineCount(machine);
      RunResult result = run(bundle, options);
      std::vector<StubRecord> calls = result.calls();
      EXPECT_EQ(infoCount.count(), opens) << result.describe();
      EXPECT_EQ(machineCount.count(), opens) << result.describe();
      return calls.size() == 1 ? calls[0].argv : std::vector<std::string>{};
    };
    // A fatal assertion in a helper leaves only that helper, so the wrapper is needed to stop the
    // test here as well. Without the wait, the first launch might not remember the files, and the
    // second would open them again.
    ASSERT_NO_FATAL_FAILURE(awaitSettled({info, machine}));
    // Info.plist read by the first image (and handed over), the library by the one that hands off.
    std::vector<std::string> first = launch(1);
    ASSERT_GT(first.size(), 3u);
    EXPECT_EQ(first[2], start + "/opt/fake/jni:/usr/lib");
    EXPECT_NE(std::find(first.begin(), first.end(), "-Dmark=first"), first.end());
    // Expects no opens and the same complete command line, so nothing may get lost between reading
    // a file and remembering it.
    EXPECT_EQ(launch(0), first);

    // "first" and "again" have five letters each, and "jni" and "ijn" three, so both files keep
    // their size and inode.
    rewriteInPlace(info, "-Dmark=first", "-Dmark=again");
    rewriteInPlace(machine, "/opt/fake/jni", "/opt/fake/ijn");
    // No wait comes before this launch: a file changed a moment ago must be read again at once,
    // even if it is too fresh to be remembered.
    std::vector<std::string> changed = launch(1);
    ASSERT_GT(changed.size(), 3u);
    EXPECT_EQ(changed[2], start + "/opt/fake/ijn:/usr/lib");
    EXPECT_NE(std::find(changed.begin(), changed.end(), "-Dmark=again"), changed.end());
  }
}

// The started process ends with what JLI_Launch returned, the application's own status, whether
// it relaunched or was started marked.
TEST_F(BlackboxLaunch, ExitStatusIsWhatTheRuntimeReturned) {
  BundleBuilder bundle = typicalBundle(typicalInfo());
  // A process's exit status keeps the low eight bits of the returned value, so -1 arrives as 255.
  const std::pair<const char*, int> cases[] = {{"0", 0}, {"1", 1}, {"42", 42}, {"-1", 255}};
  for (bool marked : {true, false}) {
    for (const auto& [value, status] : cases) {
      RunOptions options = this->options();
      options.relaunchMarker = marked;
      options.environment = {{"STUB_JLI_RETURN", value}, {"TRACE", "1"}};
      RunResult result = run(bundle, options);
      EXPECT_EQ(result.exitStatus, status) << value << (marked ? "" : ", unmarked") << "\n"
                                           << result.describe();
      std::vector<StubRecord> calls = result.calls();
      ASSERT_EQ(calls.size(), 1u) << value;
      // The relaunch replaces the program within the same process, so whoever started it can wait
      // for the id it was given.
      EXPECT_EQ(calls[0].pid, result.pid);
      ASSERT_FALSE(result.log.empty());
      // The closing line is expected for failing values too, which shows that the launcher gets
      // control back after the runtime returns.
      EXPECT_EQ(result.log.back().text, "==== Finished Launch");
    }
  }
}

// The bundle path brings "$APP_ROOT" in as text, which is not expanded once more.
TEST_F(BlackboxLaunch, AppRootInTheBundlePathIsNotExpandedAgain) {
  Plist info = typicalInfo();
  info.set("JVMOptions", array({"-Dh=$APP_ROOT"}));
  info.set("JVMArguments", array({"$APP_ROOT"}));
  info.set("JVMClassPath", array({"$APP_ROOT/a.jar"}));
  info.set("WorkingDirectory", "$APP_ROOT");
  // The second argument names the folder, so the bundle's own path contains the text "$APP_ROOT".
  BundleBuilder bundle = typicalBundle(info, "$APP_ROOT");
  RunOptions options = this->options();
  options.environment = {{"FOO", "$APP_ROOT/x"}};
  // An expansion that kept searching its own result would find the placeholder again without end;
  // the limit turns such a hang into a failure.
  options.timeLimitSeconds = 20;
  RunResult result = run(bundle, options);
  ASSERT_EQ(result.exitStatus, 0) << result.describe();
  std::vector<StubRecord> calls = result.calls();
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  const std::string& b = bundle.path();
  // 8 head entries, the one JVM option, the crash report option, the main class and the one
  // argument make 12, which puts them at indexes 8 to 11.
  ASSERT_EQ(calls[0].argv.size(), 12u);
  EXPECT_EQ(calls[0].argv[1], "-Djava.class.path=" + b + "/a.jar");
  EXPECT_EQ(calls[0].argv[8], "-Dh=" + b);
  EXPECT_EQ(calls[0].argv[11], b);
  EXPECT_EQ(calls[0].environment.at("FOO"), b + "/x");
  EXPECT_EQ(calls[0].workingDirectory, b);
}

// argc 0: no argv[0] to build the marker from, so the process relaunches; it must not crash on
// either side, and the launch still names the main class.
TEST_F(BlackboxLaunch, EmptyArgumentVectorStillLaunches) {
  BundleBuilder bundle = typicalBundle(typicalInfo());
  RunOptions options = this->options();
  options.emptyArgumentVector = true;
  // The runtime is nevertheless expected to be called once, with the full set of 8 + 2 entries.
  options.relaunchMarker = false;
  options.timeLimitSeconds = 20;
  RunResult result = run(bundle, options);
  EXPECT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, 0) << result.describe();
  std::vector<StubRecord> calls = result.calls();
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  EXPECT_EQ(calls[0].argc, 10);
  ASSERT_EQ(calls[0].argv.size(), 10u);
  EXPECT_EQ(calls[0].argv[8], expand(kCrashReportOption, bundle));
  EXPECT_EQ(calls[0].argv[9], "example.Main");
  // The default class path needs nothing from argv[0]: the bundle is still found when the argument
  // vector is empty.
  EXPECT_EQ(calls[0].argv[1], "-Djava.class.path=" + bundle.javaDirectory() + "/Classes");
}

TEST_F(BlackboxLaunch, AppRootIsExpandedInTheEnvironment) {
  BundleBuilder bundle = typicalBundle(typicalInfo());
  RunOptions options = this->options();
  // The placeholder is replaced as plain text, with no regard to where a name ends: "$APP_ROOTX"
  // becomes the bundle path followed by "X", while the shortened "$APP_ROO" does not match. BYTES
  // is not valid UTF-8, and its outer bytes must come through unchanged.
  options.environment = {{"FOO", "$APP_ROOT/lib:$APP_ROOT/bin"},
                         {"BAR", "$APP_ROOTX"},
                         {"PLAIN", "/usr/share"},
                         {"EMPTY", ""},
                         {"PARTIAL", "$APP_ROO"},
                         {"BYTES", "\xff$APP_ROOT\xfe"}};
  RunResult result = run(bundle, options);
  std::vector<StubRecord> calls = result.calls();
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  const auto& environment = calls[0].environment;
  const std::string& b = bundle.path();
  EXPECT_EQ(environment.at("FOO"), b + "/lib:" + b + "/bin");
  EXPECT_EQ(environment.at("BAR"), b + "X");
  EXPECT_EQ(environment.at("PLAIN"), "/usr/share");
  EXPECT_EQ(environment.at("EMPTY"), "");
  EXPECT_EQ(environment.at("PARTIAL"), "$APP_ROO");
  EXPECT_EQ(environment.at("BYTES"), "\xff" + b + "\xfe");
  EXPECT_EQ(environment.at("HOME"), home());
  // The runtime must not inherit a library search path from the launcher, so the variable has to
  // be absent and not merely empty.
  EXPECT_EQ(environment.count("LD_LIBRARY_PATH"), 0u);
}

// `expected` and `traced` differ where the folder cannot be entered or is relative: the trace
// shows the folder that was asked for, the other where the process really is.
struct WorkingDirectoryCase {
  const char* name;
  // No value leaves the key out of Info.plist altogether, which is different from an empty text.
  std::optional<Plist> setting;
  std::vector<std::string> foldersToMake;  // with tokens
  std::string expected;
  std::string traced;  // the folder that "Working Directory: '%@'" shows
};

// A folder that is missing or is a file does not stop the launch; the process stays in {W}. The
// standard form removes "//", "." and "..", but does not make a relative folder absolute:
// "sub/dir" is traced as it stands.
const WorkingDirectoryCase kWorkingDirectoryCases[] = {
    {"AbsentKeepsTheCurrentDirectory", std::nullopt, {}, "{W}", "{W}"},
    {"AppRootIsTheBundlePath",
     Plist("$APP_ROOT/Contents/Resources"),
     {"{B}/Contents/Resources"},
     "{B}/Contents/Resources",
     "{B}/Contents/Resources"},
    {"TracedInStandardForm",
     Plist("$APP_ROOT//Contents/./Resources/../Resources/"),
     {"{B}/Contents/Resources"},
     "{B}/Contents/Resources",
     "{B}/Contents/Resources"},
    {"MissingFolderKeepsTheCurrentDirectory", Plist("$APP_ROOT/missing"), {}, "{W}", "{B}/missing"},
    {"RelativeFolderIsTakenFromTheCurrentDirectory",
     Plist("sub/dir"),
     {"{W}/sub/dir"},
     "{W}/sub/dir",
     "sub/dir"},
    {"AFileKeepsTheCurrentDirectory",
     Plist("$APP_ROOT/Contents/Info.plist"),
     {},
     "{W}",
     "{B}/Contents/Info.plist"},
};

class BlackboxWorkingDirectory : public BlackboxTest,
                                 public ::testing::WithParamInterface<WorkingDirectoryCase> {};

// Launches the bundle twice, because the first run checks that nothing is written to standard
// error and the trace of the second would break that.
TEST_P(BlackboxWorkingDirectory, RuntimeStartsInTheExpectedFolder) {
  const WorkingDirectoryCase& row = GetParam();
  Plist info = typicalInfo();
  if (row.setting) info.set("WorkingDirectory", *row.setting);
  BundleBuilder bundle = typicalBundle(info);
  // Must follow the building of the bundle, since {B} in these paths is the bundle's folder.
  for (const std::string& made : row.foldersToMake) makeFolders(expand(made, bundle));

  RunResult result = run(bundle);
  ASSERT_EQ(result.exitStatus, 0) << result.describe();
  ASSERT_EQ(result.calls().size(), 1u) << result.describe();
  EXPECT_EQ(result.calls()[0].workingDirectory, expand(row.expected, bundle));
  // Holds for the rows with an unusable folder as well: without tracing, the fallback to the
  // current directory is silent.
  EXPECT_TRUE(result.standardError.empty()) << result.describe();

  RunOptions options = this->options();
  options.environment = {{"TRACE", "1"}};
  RunResult traced = run(bundle, options);
  std::vector<std::string> texts = traced.logTexts();
  // Searches all traced lines, so the place of this message among the others does not matter.
  EXPECT_NE(std::find(texts.begin(), texts.end(),
                      "Working Directory: '" + expand(row.traced, bundle) + "'"),
            texts.end())
      << traced.describe();
}

INSTANTIATE_TEST_SUITE_P(Cases, BlackboxWorkingDirectory,
                         ::testing::ValuesIn(kWorkingDirectoryCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace blackbox
