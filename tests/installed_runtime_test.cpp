// Installed runtimes: a bundle without JVMRuntime finds a runtime that this machine keeps the Linux
// way, here stand-ins below the test's own home (the machine's own runtimes are hidden), and a
// failure tells what was found and why it did not do.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/open_count.h"
#include "support/run.h"

namespace blackbox {
namespace {

using blackbox::PrintTo;
namespace fs = std::filesystem;

// Expected last line of the failure details. expand() puts the test's home in place of {H}. Three
// tests compare it whole, so a place added, dropped or moved in the search's list has to be
// changed here too.
const char kLookedIn[] =
    "Looked in: JAVA_HOME, the default java, /usr/lib/jvm, /usr/lib64/jvm, /usr/java, "
    "/usr/local/java, /opt/java, {H}/.sdkman/candidates/java, {H}/.asdf/installs/java, "
    "{H}/.local/share/mise/installs/java, {H}/.jdks, {H}/.gradle/jdks";

// An unset variable gives nullopt and an empty one gives an empty string. The once-per-launch test
// relies on the difference to show that a launch in place has no LD_LIBRARY_PATH at all.
std::optional<std::string> variable(const StubRecord& record, const std::string& name) {
  auto found = record.environment.find(name);
  if (found == record.environment.end()) return std::nullopt;
  return found->second;
}

// A runtime home with a release file and the stand-in library where `library` says.
void installRuntime(const std::string& home, const std::string& release,
                    const std::string& library = "lib/libjli.so") {
  // Written even when the text is empty. Tests that want a home without a release file, or with
  // something else in its place, call this first and then remove the file.
  writeFile(home + "/release", release);
  // An empty `library` leaves a home that has a release file but no launcher library, or lets the
  // test write its own file there.
  if (library.empty()) return;
  // copy_file does not create missing folders, so lib has to exist first.
  makeFolders(fs::path(home + "/" + library).parent_path().string());
  std::error_code error;
  fs::copy_file(STUB_JLI_LIBRARY, home + "/" + library, fs::copy_options::overwrite_existing,
                error);
  // This failure is not fatal: the test goes on, and its later checks may then fail as a
  // consequence of this one.
  if (error) ADD_FAILURE() << "cannot place the runtime library: " << error.message();
}

// Text of a release file. The version stands on the second line, so a reader that looked only at
// the first would find none.
std::string version(const std::string& text) {
  return "IMPLEMENTOR=\"Stand-in\"\nJAVA_VERSION=\"" + text + "\"\n";
}

class BlackboxInstalledRuntime : public BlackboxTest {
 protected:
  // The typical bundle without JVMRuntime, with `settings` over it.
  BundleBuilder bundleAsking(std::vector<std::pair<std::string, Plist>> settings) {
    Plist info = typicalInfo();
    info.erase("JVMRuntime");
    // Applied after the erase and over the typical values, so a test's setting wins over the
    // typical one of the same key.
    for (auto& [key, value] : settings) info.set(key, std::move(value));
    return typicalBundle(info);
  }
  // Pass true to let the launch go through its relaunch. The relaunch is what sets
  // LD_LIBRARY_PATH, so the tests that expect a library there ask for it. With false the marker
  // stays as options() gives it.
  RunOptions hidden(bool relaunch = false) const {
    RunOptions options = this->options();
    options.hideInstalledRuntimes = true;
    if (relaunch) {
      options.relaunchMarker = false;
      options.timeLimitSeconds = 30;
    }
    return options;
  }
};

// Both processes choose the runtime: the relaunch names its library in LD_LIBRARY_PATH, and the
// launch loads it; $JVM_RUNTIME means what it means for an in-bundle Contents/Home/lib/jli runtime.
TEST_F(BlackboxInstalledRuntime, RuntimeInTheHomeFolderIsFoundByBothProcesses) {
  // Both runtimes satisfy "17+". The 21 must win although .sdkman comes before .jdks in the list
  // of places, so the version decides and not the order of the folders.
  installRuntime(home() + "/.jdks/temurin-21.0.2", version("21.0.2"));
  installRuntime(home() + "/.sdkman/candidates/java/17.0.9-tem", version("17.0.9"));
  BundleBuilder bundle = bundleAsking({{"JVMVersion", "17+"},
                                       {"JVMClassPath", array({"$JVM_RUNTIME/x.jar"})},
                                       {"JVMOptions", array({"-Drt=$JVM_RUNTIME"})}});
  RunResult result = run(bundle, hidden(true));
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, 0) << result.describe();
  std::vector<StubRecord> calls = result.calls();
  // Two processes choose the runtime, but only the relaunched one gets as far as calling its
  // library, hence one record.
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  const std::string library = home() + "/.jdks/temurin-21.0.2/lib/libjli.so";
  // The variable holds the path of the library file itself, not of its folder.
  EXPECT_EQ(variable(calls[0], "LD_LIBRARY_PATH"), library);
  const std::vector<std::string>& argv = calls[0].argv;
  ASSERT_GE(argv.size(), 9u) << result.describe();
  // In the class path $JVM_RUNTIME becomes the path of the library file, so the jar's path
  // continues after libjli.so. In JVMOptions, checked below, the same name becomes the bundle's
  // Contents/PlugIns.
  EXPECT_EQ(argv[1], "-Djava.class.path=" + library + "/x.jar");
  EXPECT_EQ(argv[2], "-Djava.library.path=" + library + ":" + bundle.path() + "/Contents/MacOS");
  EXPECT_EQ(argv[8], "-Drt=" + bundle.path() + "/Contents/PlugIns");
  // A launch that finds its runtime writes nothing.
  EXPECT_EQ(result.standardError, "") << result.describe();
}

// A bundle that shows windows is never started on a headless runtime: JAVA_HOME's is passed over
// for a full one, and with none left the failure says why and what to install here.
TEST_F(BlackboxInstalledRuntime, DesktopBundleRefusesHeadlessRuntimes) {
  // The headless runtime has the higher version and is also JAVA_HOME, so both rules of preference
  // favour it. Only the missing toolkit can make the launch pass it over.
  const std::string headless = home() + "/.jdks/headless-21";
  const std::string full = home() + "/.jdks/full-17";
  installRuntime(headless, version("21.0.2"));
  installRuntime(full, version("17.0.15"));
  // The presence of this file is what makes the home count as full; its content is no real
  // library.
  writeFile(full + "/lib/libawt_xawt.so", "the X11 toolkit");
  // Describes an Ubuntu system, to which the apt command expected below belongs.
  writeFile(folder() + "/os-release",
            "NAME=\"Ubuntu\"\nID=ubuntu\nID_LIKE=debian\n"
            "VERSION_ID=\"22.04\"\n");
  BundleBuilder bundle = bundleAsking({{"JVMVersion", "17+"}, {"JVMNeedsDesktop", boolean(true)}});
  RunOptions options = hidden(true);
  options.environment = {{"JAVA_HOME", headless}};

  RunResult result = run(bundle, options);
  ASSERT_EQ(result.exitStatus, 0) << result.describe();
  std::vector<StubRecord> calls = result.calls();
  ASSERT_EQ(calls.size(), 1u) << result.describe();
  EXPECT_EQ(variable(calls[0], "LD_LIBRARY_PATH"), full + "/lib/libjli.so");

  // Bundle and options stay the same for the second run, so the refusal can come only from the
  // removal of this one file.
  fs::remove(full + "/lib/libawt_xawt.so");
  RunResult refused = run(bundle, options);
  EXPECT_EQ(refused.exitStatus, 1) << refused.describe();
  EXPECT_TRUE(refused.calls().empty());
  // The elements of this list must all have one type, hence the std::string around the plain
  // literals. Each line is looked up by itself, so their order and the lines between them are not
  // checked.
  for (const std::string& line :
       {"  " + headless + ": Java 21.0.2, headless: no X11 toolkit (lib/libawt_xawt.so)",
        "  " + full + ": Java 17.0.15, headless: no X11 toolkit (lib/libawt_xawt.so)",
        std::string("This application shows windows: it needs a Java runtime with the desktop, "
                    "not a headless one."),
        std::string("To install one: sudo apt install openjdk-21-jre")}) {
    EXPECT_NE(std::find(refused.plainErrorLines.begin(), refused.plainErrorLines.end(), line),
              refused.plainErrorLines.end())
        << line << "\n"
        << refused.describe();
  }

  // A console bundle still runs on the headless runtime.
  BundleBuilder console = bundleAsking({{"JVMVersion", "17+"}});
  // JAVA_HOME still names the headless home. Without JVMNeedsDesktop the toolkit is not asked for,
  // and the 21 is taken.
  RunResult consoleRun = run(console, options);
  ASSERT_EQ(consoleRun.calls().size(), 1u) << consoleRun.describe();
  EXPECT_EQ(variable(consoleRun.calls()[0], "LD_LIBRARY_PATH"), headless + "/lib/libjli.so");
}

// The 17 lies outside the searched folders, so only JAVA_HOME can lead to it, while the 25 in
// .jdks is the higher version. A choice of the 17 therefore shows that JAVA_HOME goes before the
// highest version, and a choice of the 25 that JAVA_HOME was passed over.
TEST_F(BlackboxInstalledRuntime, JavaHomeWinsWhenItQualifies) {
  installRuntime(home() + "/.jdks/jdk-25", version("25"));
  installRuntime(folder() + "/own/jdk-17", version("17.0.15"));
  struct Case {
    const char* name;
    std::string javaHome;
    std::string chosen;
  } cases[] = {
      {"qualifies", folder() + "/own/jdk-17", folder() + "/own/jdk-17/lib/libjli.so"},
      {"too old", folder() + "/own/jdk-17", home() + "/.jdks/jdk-25/lib/libjli.so"},
      {"relative", "own/jdk-17", home() + "/.jdks/jdk-25/lib/libjli.so"},
      {"empty", "", home() + "/.jdks/jdk-25/lib/libjli.so"},
      {"a file", folder() + "/own/jdk-17/release", home() + "/.jdks/jdk-25/lib/libjli.so"},
  };
  for (const Case& c : cases) {
    // The name is compared as a string, since == on two char pointers would compare addresses.
    // Asking for 21 is what makes the 17 too old; the other cases ask for 17, which it meets.
    BundleBuilder bundle =
        bundleAsking({{"JVMVersion", c.name == std::string("too old") ? "21" : "17"}});
    RunOptions options = hidden(true);
    options.environment = {{"JAVA_HOME", c.javaHome}, {"TRACE", "1"}};
    // From this folder "own/jdk-17" does lead to the runtime, so the relative case is refused for
    // being relative and not for being missing.
    options.workingDirectory = folder();
    RunResult result = run(bundle, options);
    std::vector<StubRecord> calls = result.calls();
    ASSERT_EQ(calls.size(), 1u) << c.name << "\n" << result.describe();
    EXPECT_EQ(variable(calls[0], "LD_LIBRARY_PATH"), c.chosen) << c.name;
    // Both processes trace their choice.
    std::vector<std::string> texts = result.logTexts();
    // Cuts the library's path back to the runtime's home, which is how the trace names it:
    // ".../jdk-25/lib/libjli.so" gives ".../jdk-25".
    std::string home = c.chosen.substr(0, c.chosen.size() - std::string("/lib/libjli.so").size());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Chose the installed runtime '" + home + "'"),
              2)
        << c.name << "\n"
        << result.describe();
  }
}

// The search runs once per launch: the first image chooses, the relaunched image takes its plan
// with the settings, and a first image whose relaunch would be over the system's limit on a
// command line launches in place on the runtime it chose. A runtime that is never chosen has its
// release file read by the search alone; the trace still holds the search's lines twice.
TEST_F(BlackboxInstalledRuntime, TheSearchRunsOncePerLaunch) {
  installRuntime(home() + "/.jdks/jdk-11", version("11.0.2"));
  installRuntime(home() + "/.jdks/jdk-21", version("21"));
  BundleBuilder bundle = bundleAsking({{"JVMVersion", "17"}});
  for (bool inPlace : {false, true}) {
    for (bool tracing : {false, true}) {
      SCOPED_TRACE(std::string(inPlace ? "in place" : "relaunched") +
                   (tracing ? ", traced" : ", not traced"));
      // Made before the run and anew for each combination, so that counts do not add up across
      // runs.
      OpenCount opens(home() + "/.jdks/jdk-11/release");
      RunOptions options = hidden(true);
      if (tracing) options.environment = {{"TRACE", "1"}};
      if (inPlace) {
        // Comes after the environment is set, because environment strings count towards the same
        // limit as the arguments.
        ASSERT_TRUE(leaveNoRoomForTheRelaunch(options)) << "the system's limit is too small";
      }
      RunResult result = run(bundle, options);
      ASSERT_FALSE(result.timedOut) << result.describe();
      std::vector<StubRecord> calls = result.calls();
      ASSERT_EQ(calls.size(), 1u) << result.describe();
      // In place there is no second image, so nothing has set the variable.
      EXPECT_EQ(variable(calls[0], "LD_LIBRARY_PATH"),
                inPlace ? std::nullopt
                        : std::optional<std::string>(home() + "/.jdks/jdk-21/lib/libjli.so"));
      // The options may carry an argv0 of their own; without one the program sees the bundle's
      // executable path.
      EXPECT_EQ(calls[0].argv[0], options.argv0.value_or(bundle.executable()));
      // One open in all four combinations: the relaunched image does not read the file again, and
      // tracing does not cause another read.
      EXPECT_EQ(opens.count(), 1);
      std::vector<std::string> texts = result.logTexts();
      // Two lines stand against one open, so the trace cannot serve to count searches. That is why
      // the test counts opens.
      EXPECT_EQ(std::count(texts.begin(), texts.end(),
                           "Installed runtime '" + home() + "/.jdks/jdk-11': Java 11.0.2, too old"),
                tracing ? 2 : 0)
          << result.describe();
      if (inPlace && tracing) {
        EXPECT_NE(std::find(texts.begin(), texts.end(),
                            "Launching without relaunch: the command line is too long"),
                  texts.end())
            << result.describe();
      }
    }
  }
}

// Each home fails for a different reason, and the details must give that reason for each. The
// whole output is compared, so an extra line fails the test as well.
TEST_F(BlackboxInstalledRuntime, NoRuntimeQualifiesAndTheDetailsSayWhy) {
  installRuntime(home() + "/.jdks/jdk-11", version("11.0.2"));
  installRuntime(home() + "/.jdks/no-release", "");
  fs::remove(home() + "/.jdks/no-release/release");
  installRuntime(home() + "/.jdks/no-version", "IMPLEMENTOR=\"x\"\n");
  installRuntime(home() + "/.jdks/no-library", version("21"), "");
  installRuntime(home() + "/.jdks/pipe", "");
  fs::remove(home() + "/.jdks/pipe/release");
  // Opening a pipe for reading blocks while nobody writes to it. A search that simply opened the
  // file would hang here, which the check of timedOut would report; the pipe must count as no
  // release file.
  ASSERT_EQ(::mkfifo((home() + "/.jdks/pipe/release").c_str(), 0644), 0);
  // A second name for jdk-11. It is missing from the expected lines, so a runtime reached by two
  // paths is listed once.
  fs::create_symlink("jdk-11", home() + "/.jdks/same-as-11");
  BundleBuilder bundle = bundleAsking({{"JVMVersion", "17"}});
  RunOptions options = hidden();
  options.environment = {{"JAVA_HOME", folder() + "/missing"}};
  RunResult result = run(bundle, options);
  ASSERT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, 1) << result.describe();
  EXPECT_TRUE(result.calls().empty());
  EXPECT_EQ(result.logTexts(), std::vector<std::string>{}) << result.describe();
  // JAVA_HOME comes first, then the homes in .jdks by name and not in the order of their creation:
  // no-library stands before no-release, though it was made later.
  EXPECT_EQ(
      result.plainErrorLines,
      expand(
          std::vector<std::string>{
              "This application needs Java 17 or later, which could not be found.",
              "Java runtimes found on this computer:", "  " + folder() + "/missing: not a folder",
              "  {H}/.jdks/jdk-11: Java 11.0.2, too old",
              "  {H}/.jdks/no-library: Java 21, no launcher library",
              "  {H}/.jdks/no-release: no release file",
              "  {H}/.jdks/no-version: no version in its release file",
              "  {H}/.jdks/pipe: no release file",
              "Asked for: Java 17 or later (JVMVersion \"17\")", kLookedIn},
          bundle))
      << result.describe();
}

// In a graphical session the dialog shows the reason, a blank line, then the details.
TEST_F(BlackboxInstalledRuntime, TheDialogShowsTheDetailsAfterTheReason) {
  installRuntime(home() + "/.jdks/jdk-11", version("11.0.2"));
  const std::string bin = folder() + "/bin", record = folder() + "/zenity-arguments";
  writeFile(bin + "/zenity", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record + "'\n");
  // Without the execute permission the script could not be started as a program.
  ASSERT_EQ(::chmod((bin + "/zenity").c_str(), 0755), 0);
  BundleBuilder bundle = bundleAsking({{"JVMVersion", "17"}});
  // A display that accepts connections: a listening socket that a display name with a path
  // names, so that the session counts as reachable however the alert asks.
  const std::string socketPath = folder() + "/x:0";
  int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less leaves room for the terminating zero, which the zeroed address already holds.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Nothing here calls accept. The backlog alone lets a connection succeed, so the socket has to
  // stay open until the run is over.
  ASSERT_EQ(::listen(server, 16), 0);
  RunOptions options = hidden();
  // The test's folder comes first, so its zenity is found before an installed one.
  options.environment = {{"DISPLAY", socketPath}, {"PATH", bin + ":/usr/bin:/bin"}};
  RunResult result = run(bundle, options);
  ::close(server);
  EXPECT_EQ(result.exitStatus, 1) << result.describe();

  std::ifstream file(record, std::ios::binary);
  std::vector<std::string> arguments;
  for (std::string argument; std::getline(file, argument, '\0');) arguments.push_back(argument);
  // The same kind of details as on standard error, but as one argument with embedded newlines and
  // none at the end.
  const std::string text =
      expand(std::string("This application needs Java 17 or later, which could not be found.\n\n"
                         "Java runtimes found on this computer:\n"
                         "  {H}/.jdks/jdk-11: Java 11.0.2, too old\n"
                         "Asked for: Java 17 or later (JVMVersion \"17\")\n") +
                 kLookedIn,
             bundle);
  EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--no-markup"), arguments.end());
  EXPECT_NE(std::find(arguments.begin(), arguments.end(), "--text=" + text), arguments.end())
      << result.describe();
}

// For "17" alone a 21 would do, as the once-per-launch test shows; JREExact turns it down.
// JDKPreferred changes the first line, which then names a Java Development Kit.
TEST_F(BlackboxInstalledRuntime, ExactVersionAndAJdkPreference) {
  installRuntime(home() + "/.jdks/jdk-21", version("21.0.2"));
  BundleBuilder bundle = bundleAsking(
      {{"JVMVersion", "17"}, {"JREExact", boolean(true)}, {"JDKPreferred", boolean(true)}});
  RunResult result = run(bundle, hidden());
  EXPECT_EQ(result.exitStatus, 1) << result.describe();
  EXPECT_EQ(result.plainErrorLines,
            expand(
                std::vector<std::string>{
                    "This application needs a Java Development Kit of version 17 or later, "
                    "which could not be found.",
                    "Java runtimes found on this computer:",
                    "  {H}/.jdks/jdk-21: Java 21.0.2, not the exact version",
                    "Asked for: Java 17 exactly (JVMVersion \"17\")", kLookedIn},
                bundle))
      << result.describe();
}

// The chosen runtime's library cannot be loaded: the load failure, with that runtime and the
// loader's reason, and no fall-back to another.
TEST_F(BlackboxInstalledRuntime, UnloadableLibraryIsTheLoadFailureWithItsReason) {
  installRuntime(home() + "/.jdks/jdk-21", version("21"), "");
  // The file exists, so the runtime qualifies and is chosen as the highest; only the loader finds
  // out that it is no library.
  writeFile(home() + "/.jdks/jdk-21/lib/libjli.so", "not a library");
  // This one would load. An empty list of calls therefore shows that the launch did not turn to it
  // after the failure.
  installRuntime(home() + "/.jdks/jdk-17", version("17"));
  BundleBuilder bundle = bundleAsking({});
  RunResult result = run(bundle, hidden());
  EXPECT_EQ(result.exitStatus, 1) << result.describe();
  EXPECT_TRUE(result.calls().empty());
  ASSERT_EQ(result.plainErrorLines.size(), 4u) << result.describe();
  EXPECT_EQ(result.plainErrorLines[0], "Unable to load a Java runtime for this application.");
  EXPECT_EQ(result.plainErrorLines[1], "Java runtime chosen on this computer:");
  EXPECT_EQ(result.plainErrorLines[2], "  " + home() + "/.jdks/jdk-21: Java 21, qualifies");
  // Only the start is compared, because the rest is the loader's own wording.
  EXPECT_TRUE(result.plainErrorLines[3].starts_with(
      "Its launcher library could not be loaded: " + home() + "/.jdks/jdk-21/lib/libjli.so"))
      << result.plainErrorLines[3];
}

// Both runtimes satisfy "1.8+", so the trace must report both as qualifying before it names the 21
// as chosen.
TEST_F(BlackboxInstalledRuntime, TraceShowsEachCandidateAsItIsConsidered) {
  installRuntime(home() + "/.jdks/a", version("11"));
  installRuntime(home() + "/.jdks/b", version("21"));
  BundleBuilder bundle = bundleAsking({{"JVMVersion", "1.8+"}});
  RunOptions options = hidden();
  options.environment = {{"TRACE", "1"}};
  RunResult result = run(bundle, options);
  ASSERT_EQ(result.calls().size(), 1u) << result.describe();
  std::vector<std::string> texts = result.logTexts();
  auto start = std::find(texts.begin(), texts.end(), "Looking for installed Java runtimes");
  ASSERT_NE(start, texts.end()) << result.describe();
  // Takes the three lines right after the start line, as the end of the range is exclusive. They
  // must follow each other directly, so another candidate or a line in between would fail.
  EXPECT_EQ(std::vector<std::string>(start + 1, start + 4),
            expand(std::vector<std::string>{"Installed runtime '{H}/.jdks/a': Java 11, qualifies",
                                            "Installed runtime '{H}/.jdks/b': Java 21, qualifies",
                                            "Chose the installed runtime '{H}/.jdks/b'"},
                   bundle));
  EXPECT_EQ(*(start + 4), expand("Java Runtime Dylib Path: '{H}/.jdks/b/lib/libjli.so'", bundle));
}

}  // namespace
}  // namespace blackbox
