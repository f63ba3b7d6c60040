// End to end on the installed Java runtimes: the example program, in a bundle whose runtime is a
// link to a real libjli.so, is started through the launcher and reports what it received.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/bundle.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;
using blackbox::array;
using blackbox::dict;

struct Jdk {
  std::string name;  // the folder name below /usr/lib/jvm, links resolved
  std::string home;  // absolute, links resolved: what the runtime reports as java.home
};

// Every JDK under /usr/lib/jvm with a launcher library, each once however many links name it.
std::vector<Jdk> installedJdks() {
  std::vector<Jdk> jdks;
  std::error_code error;
  for (fs::directory_iterator it("/usr/lib/jvm", error), end; !error && it != end;
       it.increment(error)) {
    if (!fs::exists(it->path() / "lib/libjli.so", error)) continue;
    fs::path home = fs::canonical(it->path(), error);
    if (error) continue;
    bool known = std::any_of(jdks.begin(), jdks.end(),
                             [&](const Jdk& jdk) { return jdk.home == home.string(); });
    if (!known) jdks.push_back({home.filename().string(), home.string()});
  }
  std::sort(jdks.begin(), jdks.end(), [](const Jdk& a, const Jdk& b) { return a.name < b.name; });
  return jdks;
}

// The two ways a bundle carries its runtime: a name ending in ".jdk" selects the jre/ layout.
struct Layout {
  std::string label;
  std::string runtimeName;
  std::string libraryPathInRuntime;  // what the launcher names first in java.library.path
};

const Layout kLayouts[] = {
    {"lib", "openjdk", "Contents/Home/lib/jli/libjli.dylib"},
    {"jre", "openjdk.jdk", "Contents/Home/jre/lib/libmlib_image.dylib"},
};

struct RealRuntimeCase {
  std::optional<Jdk> jdk;  // absent when no JDK is installed: the case then skips
  Layout layout;
  // Started with the relaunch marker set, or without it, as a user's double click starts it.
  bool marked = true;
};

std::vector<RealRuntimeCase> realRuntimeCases() {
  std::vector<RealRuntimeCase> cases;
  std::vector<Jdk> jdks = installedJdks();
  for (bool marked : {true, false}) {
    for (const Layout& layout : kLayouts) {
      if (jdks.empty()) cases.push_back({std::nullopt, layout, marked});
      for (const Jdk& jdk : jdks) cases.push_back({jdk, layout, marked});
    }
  }
  return cases;
}

void PrintTo(const RealRuntimeCase& c, std::ostream* out) {
  *out << (c.jdk ? c.jdk->home : "no JDK") << ", runtime " << c.layout.runtimeName
       << (c.marked ? "" : ", unmarked");
}

std::string caseName(const testing::TestParamInfo<RealRuntimeCase>& info) {
  std::string name = (info.param.jdk ? info.param.jdk->name : "none") + "_" +
                     info.param.layout.label + (info.param.marked ? "" : "_unmarked");
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// Stores a default option override as the application itself would, through the real runtime's
// Preferences API, so that the launcher reads what Java wrote.
const char kPrefsWriter[] = R"(
import java.util.prefs.Preferences;

public final class PrefsWriter {
  public static void main(String[] args) throws Exception {
    Preferences node = Preferences.userRoot().node(args[0]);
    node.put(args[1], args[2]);
    node.flush();
  }
}
)";

std::vector<std::string> reportedList(const std::map<std::string, std::string>& items,
                                      const std::string& prefix) {
  std::vector<std::string> values;
  auto count = items.find(prefix + ".count");
  if (count == items.end()) return values;
  int size = std::atoi(count->second.c_str());
  for (int i = 0; i < size; ++i) {
    auto value = items.find(prefix + "." + std::to_string(i));
    values.push_back(value == items.end() ? "(missing)" : value->second);
  }
  return values;
}

class RealRuntime : public blackbox::BlackboxTest,
                    public testing::WithParamInterface<RealRuntimeCase> {
 protected:
  void SetUp() override {
    if (!GetParam().jdk) GTEST_SKIP() << "no JDK with lib/libjli.so under /usr/lib/jvm";
    jdk_ = *GetParam().jdk;
    if (access(tool("javac").c_str(), X_OK) != 0 || access(tool("jar").c_str(), X_OK) != 0) {
      GTEST_SKIP() << jdk_.home << " has no javac or jar";
    }
  }

  std::string tool(const std::string& name) const { return jdk_.home + "/bin/" + name; }
  std::string classes() const { return folder() + "/classes"; }

  void runTool(std::vector<std::string> arguments) {
    blackbox::RunOptions options = this->options();
    options.relaunchMarker = false;
    options.timeLimitSeconds = 120;
    std::string path = arguments.front();
    options.arguments.assign(arguments.begin() + 1, arguments.end());
    blackbox::RunResult run = blackbox::runLauncher(path, options);
    ASSERT_EQ(run.exitStatus, 0) << path << ": " << run.describe();
  }

  // The example program into the bundle's jar, and the preferences writer beside it, both built
  // by the runtime's own tools.
  void buildPrograms(const blackbox::BundleBuilder& bundle) {
    blackbox::writeFile(folder() + "/PrefsWriter.java", kPrefsWriter);
    ASSERT_NO_FATAL_FAILURE(
        runTool({tool("javac"), "-d", classes(),
                 std::string(TEST_SOURCE_DIR) + "/../example/src/example/Main.java",
                 folder() + "/PrefsWriter.java"}));
    blackbox::makeFolders(bundle.javaDirectory());
    ASSERT_NO_FATAL_FAILURE(
        runTool({tool("jar"), "--create", "--file", bundle.javaDirectory() + "/example.jar", "-C",
                 classes(), "example"}));
  }

  // java.library.path as the runtime sets it when no option names one: its own default folders.
  std::string runtimeDefaultLibraryPath() {
    blackbox::RunOptions options = this->options();
    options.relaunchMarker = false;
    options.timeLimitSeconds = 120;
    options.arguments = {"-cp", classes(), "example.Main"};
    blackbox::RunResult run = blackbox::runLauncher(tool("java"), options);
    EXPECT_EQ(run.exitStatus, 0) << run.describe();
    return blackbox::reportedItems(run.standardOutput)["java.library.path"];
  }

  void storeDefaultOption(const std::string& node, const std::string& key,
                          const std::string& option) {
    ASSERT_NO_FATAL_FAILURE(runTool({tool("java"), "-Duser.home=" + home(), "-cp", classes(),
                                     "PrefsWriter", node, key, option}));
  }

  // The runtime finds its own home through this link, so the program runs on the real JDK.
  void linkRuntime(const blackbox::BundleBuilder& bundle, const std::string& runtimeName) {
    fs::path library = bundle.runtimeLibrary(runtimeName);
    blackbox::makeFolders(library.parent_path().string());
    std::error_code error;
    fs::create_symlink(jdk_.home + "/lib/libjli.so", library, error);
    ASSERT_FALSE(error) << library << ": " << error.message();
  }

  Jdk jdk_;
};

TEST_P(RealRuntime, StartsTheExampleOnTheLinkedRuntime) {
  const Layout& layout = GetParam().layout;
  // A space in the bundle's name, as application names often have.
  blackbox::BundleBuilder bundle(folder(), "Real App");
  ASSERT_NO_FATAL_FAILURE(buildPrograms(bundle));
  ASSERT_NO_FATAL_FAILURE(storeDefaultOption("com/example/RealApp/JVMOptions", "heap", "-Xmx96m"));
  ASSERT_NO_FATAL_FAILURE(linkRuntime(bundle, layout.runtimeName));
  bundle.writeInfo(dict({
      {"CFBundleName", "RealApp"},
      {"CFBundleIdentifier", "com.example.RealApp"},
      {"CFBundleExecutable", "Real App"},
      {"JVMRuntime", layout.runtimeName},
      {"JVMMainClassName", "example.Main"},
      // Java takes user.home from the user database, not from HOME.
      {"JVMOptions", array({"-Duser.home=" + home(), "-Dexample.greeting=Hello",
                            "-Dexample.root=$APP_ROOT", "-Dexample.runtime=$JVM_RUNTIME"})},
      {"JVMDefaultOptions", dict({{"heap", "-Xmx64m"}, {"stack", "-Xss2m"}})},
      {"JVMArguments", array({"--data=$APP_ROOT/Contents/Resources"})},
      {"WorkingDirectory", "$APP_ROOT/Contents/Resources"},
  }));
  blackbox::makeFolders(bundle.path() + "/Contents/Resources");
  // The user's options file: a comment, a blank line, then a heap size after the bundle's.
  blackbox::writeFile(home() + "/.config/com.example.RealApp/jvm.options",
                      "# more memory for large files\n\n  -Xmx128m  \n");

  blackbox::RunOptions options = this->options();
  options.arguments = {"first", "two words"};
  options.timeLimitSeconds = 120;
  options.environment = {
      {"EXAMPLE_DATA", "$APP_ROOT/data"},
      // In the sanitizer build the JVM runs inside the instrumented launcher. The leak checker's
      // scan at exit crashes on the JVM's threads and fails the run, so it is off; the signal
      // options keep the faults the JVM raises on purpose (null checks, safepoint polls) with the
      // JVM's own handlers, whatever the sanitizer's defaults. The normal build ignores them.
      {"ASAN_OPTIONS",
       "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0"},
  };
  // Unmarked, the started process relaunches itself and then runs the program.
  options.relaunchMarker = GetParam().marked;
  blackbox::RunResult run = this->run(bundle, options);
  ASSERT_FALSE(run.timedOut) << run.describe();
  EXPECT_EQ(run.exitStatus, 0);
  ASSERT_TRUE(run.standardOutput.ends_with("\nexample: done\n")) << run.describe();

  std::map<std::string, std::string> items = blackbox::reportedItems(run.standardOutput);
  const std::string app = bundle.path();
  const std::string runtime = app + "/Contents/PlugIns/" + layout.runtimeName;
  const std::string resources = app + "/Contents/Resources";
  // The runtime's own default folders follow the bundle's two entries.
  const std::string libraryPath = runtime + "/" + layout.libraryPathInRuntime + ":" + app +
                                  "/Contents/MacOS:" + runtimeDefaultLibraryPath();
  const std::map<std::string, std::string> expected = {
      {"java.home", jdk_.home},
      {"java.class.path", app + "/Contents/Java/Classes:" + app + "/Contents/Java/example.jar"},
      {"java.library.path", libraryPath},
      {"user.dir", resources},
      {"user.home", home()},
      {"LibraryDirectory", home() + "/.local/share"},
      {"DocumentsDirectory", home() + "/Documents"},
      {"ApplicationSupportDirectory", home() + "/.local/share"},
      {"CachesDirectory", home() + "/.cache"},
      {"SandboxEnabled", "false"},
      {"example.greeting", "Hello"},
      {"example.root", app},
      {"example.runtime", runtime},
      {"env.EXAMPLE_DATA", app + "/data"},
  };
  for (const auto& [name, value] : expected) {
    EXPECT_EQ(items[name], value) << name;
  }
  EXPECT_EQ(reportedList(items, "arg"),
            (std::vector<std::string>{"--data=" + resources, "first", "two words"}));
  // The JVM lists every option it got but the class path, in the launcher's order; the user's
  // stored heap option replaces the bundle's in place, and the options file's comes after it.
  EXPECT_EQ(reportedList(items, "jvm.arg"),
            (std::vector<std::string>{
                "-Djava.library.path=" + libraryPath,
                "-DLibraryDirectory=" + home() + "/.local/share",
                "-DDocumentsDirectory=" + home() + "/Documents",
                "-DApplicationSupportDirectory=" + home() + "/.local/share",
                "-DCachesDirectory=" + home() + "/.cache",
                "-DSandboxEnabled=false",
                "-Duser.home=" + home(),
                "-Dexample.greeting=Hello",
                "-Dexample.root=" + app,
                "-Dexample.runtime=" + runtime,
                "-Xmx96m",
                "-Xss2m",
                "-Xmx128m",
                "-XX:ErrorFile=" + home() + "/.local/state/com.example.RealApp/hs_err_pid%p.log",
            }));
  if (HasFailure()) ADD_FAILURE() << "what the program printed:\n" << run.describe();
}

INSTANTIATE_TEST_SUITE_P(RealRuntime, RealRuntime, testing::ValuesIn(realRuntimeCases()), caseName);

// An application that crashes the JVM: it writes to address 0.
const char kCrasher[] = R"(
package crash;

import java.lang.reflect.Field;
import sun.misc.Unsafe;

public final class Main {
  public static void main(String[] args) throws Exception {
    Field field = Unsafe.class.getDeclaredField("theUnsafe");
    field.setAccessible(true);
    ((Unsafe) field.get(null)).putAddress(0, 42);
  }
}
)";

// One layout and the relaunch each: the crash report's place does not depend on them.
std::vector<RealRuntimeCase> crashCases() {
  std::vector<RealRuntimeCase> cases;
  for (const RealRuntimeCase& c : realRuntimeCases()) {
    if (c.marked && c.layout.label == "lib") cases.push_back(c);
  }
  return cases;
}

class RealRuntimeCrash : public RealRuntime {};

TEST_P(RealRuntimeCrash, LeavesItsReportInTheStateFolder) {
  blackbox::BundleBuilder bundle(folder(), "Crash");
  blackbox::writeFile(folder() + "/Main.java", kCrasher);
  ASSERT_NO_FATAL_FAILURE(
      runTool({tool("javac"), "-nowarn", "-d", classes(), folder() + "/Main.java"}));
  blackbox::makeFolders(bundle.javaDirectory());
  ASSERT_NO_FATAL_FAILURE(
      runTool({tool("jar"), "--create", "--file", bundle.javaDirectory() + "/crash.jar", "-C",
               classes(), "crash"}));
  ASSERT_NO_FATAL_FAILURE(linkRuntime(bundle, GetParam().layout.runtimeName));
  bundle.writeInfo(dict({
      {"CFBundleName", "Crash"},
      {"CFBundleIdentifier", "com.example.Crash"},
      {"CFBundleExecutable", "Crash"},
      {"JVMRuntime", GetParam().layout.runtimeName},
      {"JVMMainClassName", "crash.Main"},
      {"JVMOptions", array({"-XX:-CreateCoredumpOnCrash"})},
  }));

  blackbox::RunOptions options = this->options();
  options.timeLimitSeconds = 120;
  options.environment = {
      {"ASAN_OPTIONS",
       "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0"},
  };
  blackbox::RunResult run = this->run(bundle, options);
  ASSERT_FALSE(run.timedOut) << run.describe();
  EXPECT_NE(run.exitStatus, 0) << run.describe();

  auto reports = [](const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
      if (it->path().filename().string().starts_with("hs_err_pid")) {
        names.push_back(it->path().filename().string());
      }
    }
    return names;
  };
  const std::string state = home() + "/.local/state/com.example.Crash";
  std::vector<std::string> kept = reports(state);
  ASSERT_EQ(kept.size(), 1u) << run.describe();
  EXPECT_TRUE(kept[0].ends_with(".log")) << kept[0];
  EXPECT_EQ(fs::status(state).permissions(), fs::perms::owner_all);
  EXPECT_TRUE(reports(workingDirectory()).empty());
  EXPECT_TRUE(reports(home()).empty());
  EXPECT_NE(run.standardOutput.find(state + "/" + kept[0]), std::string::npos) << run.describe();
}

INSTANTIATE_TEST_SUITE_P(RealRuntime, RealRuntimeCrash, testing::ValuesIn(crashCases()), caseName);

}  // namespace
