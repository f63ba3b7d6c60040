// The bundle that appbundle create makes from the example program starts end to end on a real
// JDK, in each runtime form: a copied image, a jlinked runtime, a link to the installed one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/tool.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;

// The Debian JDK that CI installs; the tests skip where it is missing.
constexpr char kJdk[] = "/usr/lib/jvm/java-17-openjdk-amd64";

struct FormCase {
  const char* name;
  const char* option;
  bool javaHomeInBundle;  // the runtime reports a home inside the bundle
};

const FormCase kForms[] = {
    {"Image", "--runtime-image", true},
    {"Jlink", "--jlink", true},
    {"Link", "--link-runtime", false},
};

// A test on the Debian JDK, skipped where it is missing.
class AppbundleRealJdk : public BlackboxTest {
 protected:
  void SetUp() override {
    for (const char* tool : {"javac", "jar", "jlink", "jdeps"}) {
      if (::access((std::string(kJdk) + "/bin/" + tool).c_str(), X_OK) != 0) {
        GTEST_SKIP() << kJdk << " has no bin/" << tool;
      }
    }
  }

  void runJdkTool(const std::string& tool, std::vector<std::string> arguments) {
    BlackboxTest::runJdkTool(std::string(kJdk), tool, std::move(arguments));
  }

  // The bundle's executable started as a user starts it.
  // In the sanitizer build the JVM runs inside the instrumented launcher: its own signal
  // handlers stay in charge, and the leak scan, which crashes on the JVM's threads, is off.
  RunOptions applicationRun() const {
    RunOptions options = this->options();
    options.relaunchMarker = false;
    options.timeLimitSeconds = 120;
    options.environment = {
        {"ASAN_OPTIONS",
         "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0"}};
    return options;
  }
};

class AppbundleRealRuntime : public AppbundleRealJdk,
                             public testing::WithParamInterface<FormCase> {};

TEST_P(AppbundleRealRuntime, TheExampleRunsFromTheBundleMade) {
  std::string classes = folder() + "/classes";
  std::string jar = folder() + "/example.jar";
  ASSERT_NO_FATAL_FAILURE(
      runJdkTool("javac", {"--release", "17", "-d", classes,
                           std::string(TEST_SOURCE_DIR) + "/../example/src/example/Main.java"}));
  ASSERT_NO_FATAL_FAILURE(runJdkTool(
      "jar", {"--create", "--file", jar, "--main-class", "example.Main", "-C", classes, "."}));

  ToolOptions toolOptions;
  toolOptions.workingDirectory = folder();
  toolOptions.home = home();
  ToolRun made = runTool({"create", "--name", "Example", "--main-jar", jar, GetParam().option, kJdk,
                          "--java-options", "-Dexample.greeting=Hello", "--fixed-arguments",
                          "--made", "--arguments", "--only-without-arguments", "--dest", folder()},
                         toolOptions);
  ASSERT_EQ(made.exitStatus, 0) << made.describe();
  std::string app = folder() + "/Example.app";
  if (std::string(GetParam().name) == "Jlink") {
    // jlink's image keeps bin/java and the base class-data archive, and only the modules needed.
    std::string home = app + "/Contents/PlugIns/runtime/Contents/Home";
    EXPECT_EQ(::access((home + "/bin/java").c_str(), X_OK), 0);
    EXPECT_TRUE(fs::exists(home + "/lib/server/classes.jsa"));
    EXPECT_FALSE(fs::exists(home + "/include"));
    EXPECT_FALSE(fs::exists(home + "/man"));
    std::ifstream release(home + "/release");
    std::string text((std::istreambuf_iterator<char>(release)), std::istreambuf_iterator<char>());
    // The modules jdeps finds and the service modules that no class names; no desktop, and so
    // no accessibility bridge, for a program without windows.
    for (const char* module : {"java.management", "jdk.crypto.ec", "jdk.localedata", "jdk.charsets",
                               "jdk.crypto.cryptoki", "jdk.zipfs", "jdk.net", "jdk.unsupported"}) {
      EXPECT_NE(text.find(std::string(" ") + module), std::string::npos) << module << ": " << text;
    }
    EXPECT_EQ(text.find("java.desktop"), std::string::npos) << text;
  }

  RunOptions options = applicationRun();
  options.arguments = {"first"};
  options.environment.push_back({"TRACE", "1"});
  // What inspect shows is the command line that the launch then traces, in each runtime form.
  RunOptions inspectOptions = options;
  inspectOptions.awaitLeftProcesses = false;
  inspectOptions.arguments = {"inspect", app, "--json", "--", "first"};
  RunResult inspected = runLauncher(APPBUNDLE_BINARY, inspectOptions);
  ASSERT_EQ(inspected.exitStatus, 0) << inspected.describe();
  nlohmann::json shown = nlohmann::json::parse(inspected.standardOutput, nullptr, false);
  ASSERT_FALSE(shown.is_discarded()) << inspected.describe();

  RunResult run = runLauncher(app + "/Contents/MacOS/Example", options);
  ASSERT_FALSE(run.timedOut) << run.describe();
  EXPECT_EQ(shown["commandLine"].get<std::vector<std::string>>(), run.tracedCommandLine());
  ASSERT_TRUE(run.standardOutput.ends_with("\nexample: done\n")) << run.describe();
  std::map<std::string, std::string> items;
  std::istringstream lines(run.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    std::size_t equals = line.find('=');
    if (equals != std::string::npos) items[line.substr(0, equals)] = line.substr(equals + 1);
  }
  std::string home = GetParam().javaHomeInBundle ? app + "/Contents/PlugIns/runtime/Contents/Home"
                                                 : fs::canonical(kJdk).string();
  EXPECT_EQ(items["java.home"], home);
  EXPECT_EQ(items["example.greeting"], "Hello");
  EXPECT_EQ(items["java.class.path"], app + "/Contents/Java/example.jar");
  // The fixed arguments first; the default ones only stand in for none.
  EXPECT_EQ(items["arg.count"], "2");
  EXPECT_EQ(items["arg.0"], "--made");
  EXPECT_EQ(items["arg.1"], "first");
}

INSTANTIATE_TEST_SUITE_P(Forms, AppbundleRealRuntime, testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// A program that loads a system JNI library finds it in the runtime's own default folders, which
// java.library.path names after the bundle's entries. The bundled runtime's virtual machine
// library is made to name a folder of the test's as its default, and the library lies there.
TEST_F(AppbundleRealJdk, LoadsALibraryFromTheRuntimesDefaultFolders) {
  std::string classes = folder() + "/classes";
  writeFile(folder() + "/src/probe/Main.java", R"(package probe;
public class Main {
  public static void main(String[] arguments) {
    try {
      System.loadLibrary("probe");
      System.out.println("loaded=yes");
    } catch (UnsatisfiedLinkError e) {
      System.out.println("loaded=" + e.getMessage());
    }
  }
}
)");
  ASSERT_NO_FATAL_FAILURE(
      runJdkTool("javac", {"--release", "17", "-d", classes, folder() + "/src/probe/Main.java"}));
  std::string jar = folder() + "/probe.jar";
  ASSERT_NO_FATAL_FAILURE(runJdkTool(
      "jar", {"--create", "--file", jar, "--main-class", "probe.Main", "-C", classes, "."}));
  ToolOptions toolOptions;
  toolOptions.workingDirectory = folder();
  toolOptions.home = home();
  ToolRun made =
      runTool({"create", "--name", "Probe", "--main-jar", jar, "--jlink", kJdk, "--dest", folder()},
              toolOptions);
  ASSERT_EQ(made.exitStatus, 0) << made.describe();

  std::string jni = folder() + "/jni";
  makeFolders(jni);
  fs::copy_file(FAKE_JVM_LIBRARY, jni + "/libprobe.so");
  std::string jvm =
      folder() + "/Probe.app/Contents/PlugIns/runtime/Contents/Home/lib/server/libjvm.so";
  std::ifstream in(jvm, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string first = "/usr/java/packages/lib:";
  std::size_t at = bytes.find(first);
  ASSERT_NE(at, std::string::npos) << jvm;
  std::string replacement = first + jni + '\0';
  ASSERT_LE(replacement.size(), bytes.find('\0', at) - at + 1) << "the test's folder is too long";
  bytes.replace(at, replacement.size(), replacement);
  fs::permissions(jvm, fs::perms::owner_write, fs::perm_options::add);
  std::ofstream(jvm, std::ios::binary | std::ios::trunc) << bytes;

  RunResult run = runLauncher(folder() + "/Probe.app/Contents/MacOS/Probe", applicationRun());
  ASSERT_FALSE(run.timedOut) << run.describe();
  EXPECT_EQ(reportedItems(run.standardOutput)["loaded"], "yes") << run.describe();
}

// What a real program's jars ask of its bundle: a library named by the main jar's manifest
// (in a folder removed once the bundle is made) that needs java.logging; a service that only
// jdk.crypto.ec provides; the German month names of jdk.localedata; one class in two jars, the
// first jar given winning; the manifest's Add-Opens, Enable-Native-Access and agent; a quoted
// --java-options word.
class AppbundleRealProgram : public AppbundleRealRuntime {
 protected:
  void compile(const std::string& name, const std::string& source,
               const std::vector<std::string>& classPath = {}) {
    std::string sources = folder() + "/src-" + name;
    std::string file = sources + "/" + source.substr(0, source.find('\n'));
    writeFile(file, source.substr(source.find('\n') + 1));
    std::vector<std::string> arguments = {"--release", "17", "-d", folder() + "/classes-" + name};
    std::string path;
    for (const std::string& entry : classPath) path += (path.empty() ? "" : ":") + entry;
    if (!path.empty()) arguments.insert(arguments.end(), {"-cp", path});
    arguments.push_back(file);
    ASSERT_NO_FATAL_FAILURE(runJdkTool("javac", arguments));
  }
  void pack(const std::string& name, const std::string& jar, const std::string& manifest = "") {
    std::vector<std::string> arguments = {"--create", "--file", jar};
    if (!manifest.empty()) {
      writeFile(folder() + "/manifest-" + name, manifest);
      arguments.insert(arguments.end(), {"--manifest", folder() + "/manifest-" + name});
    }
    arguments.insert(arguments.end(), {"-C", folder() + "/classes-" + name, "."});
    ASSERT_NO_FATAL_FAILURE(runJdkTool("jar", arguments));
  }
};

TEST_P(AppbundleRealProgram, TheBundleHoldsWhatTheJarsNeed) {
  std::string outside = folder() + "/outside";
  makeFolders(outside);
  ASSERT_NO_FATAL_FAILURE(compile("lib", R"(lib/Lib.java
package lib;
public class Lib {
  public static String level() { return java.util.logging.Level.WARNING.getName(); }
}
)"));
  ASSERT_NO_FATAL_FAILURE(pack("lib", outside + "/lib.jar"));
  for (const char* which : {"first", "second"}) {
    ASSERT_NO_FATAL_FAILURE(compile(which, std::string(R"(dup/Which.java
package dup;
public class Which {
  public static String name() { return ")") + which +
                                               "\"; }\n}\n"));
    ASSERT_NO_FATAL_FAILURE(pack(which, folder() + "/" + which + ".jar"));
  }
  ASSERT_NO_FATAL_FAILURE(compile("app", R"(app/Main.java
package app;
public class Main {
  public static void main(String[] arguments) throws Exception {
    System.out.println("level=" + lib.Lib.level());
    try {
      java.security.KeyPairGenerator.getInstance("EC");
      System.out.println("ec=yes");
    } catch (java.security.NoSuchAlgorithmException e) {
      System.out.println("ec=" + e.getMessage());
    }
    System.out.println("month=" + java.time.Month.DECEMBER.getDisplayName(
        java.time.format.TextStyle.FULL, java.util.Locale.GERMAN));
    System.out.println("which=" + dup.Which.name());
    try {
      String.class.getDeclaredField("value").setAccessible(true);
      System.out.println("opens=yes");
    } catch (RuntimeException e) {
      System.out.println("opens=no");
    }
    System.out.println("foo=" + System.getProperty("foo"));
    System.out.println("agent=" + System.getProperty("agent"));
  }
}
)",
                                  {outside + "/lib.jar", folder() + "/first.jar"}));
  ASSERT_NO_FATAL_FAILURE(compile("app", R"(app/Agent.java
package app;
public class Agent {
  public static void premain(String options, java.lang.instrument.Instrumentation instrumentation) {
    System.setProperty("agent", "started");
  }
  public static void agentmain(String options, java.lang.instrument.Instrumentation instrumentation) {
    premain(options, instrumentation);
  }
}
)"));
  std::string jar = folder() + "/app.jar";
  ASSERT_NO_FATAL_FAILURE(pack("app", jar,
                               "Main-Class: app.Main\nClass-Path: " + outside +
                                   "/lib.jar missing.jar\nAdd-Opens: java.base/java.lang\n"
                                   "Enable-Native-Access: ALL-UNNAMED\nLauncher-Agent-Class: "
                                   "app.Agent\nPremain-Class: app.Agent\n"));

  ToolOptions toolOptions;
  toolOptions.workingDirectory = folder();
  toolOptions.home = home();
  ToolRun made =
      runTool({"create", "--name", "Program", "--main-jar", jar, "--jar", folder() + "/first.jar",
               "--jar", folder() + "/second.jar", GetParam().option, kJdk, "--java-options",
               "-Dfoo=\"two words\"", "--dest", folder()},
              toolOptions);
  ASSERT_EQ(made.exitStatus, 0) << made.describe();
  EXPECT_EQ(made.standardError, "appbundle create: warning: " + jar +
                                    " names missing.jar, which does not exist: skipped, as java "
                                    "skips it\n");
  fs::remove_all(outside);

  RunOptions options = applicationRun();
  RunResult run = runLauncher(folder() + "/Program.app/Contents/MacOS/Program", options);
  ASSERT_FALSE(run.timedOut) << run.describe();
  std::map<std::string, std::string> items = reportedItems(run.standardOutput);
  EXPECT_EQ(items["level"], "WARNING") << run.describe();
  EXPECT_EQ(items["ec"], "yes");
  EXPECT_EQ(items["month"], "Dezember");
  EXPECT_EQ(items["which"], "first");
  EXPECT_EQ(items["opens"], "yes");
  EXPECT_EQ(items["foo"], "two words");
  EXPECT_EQ(items["agent"], "started");
}

const FormCase kProgramForms[] = {
    {"Image", "--runtime-image", true},
    {"Jlink", "--jlink", true},
};

INSTANTIATE_TEST_SUITE_P(Forms, AppbundleRealProgram, testing::ValuesIn(kProgramForms),
                         [](const auto& info) { return std::string(info.param.name); });

// On Java 25, jlink's second class-data archive (for heaps without compressed pointers, as
// large as the first) stays out of the image unless jlink's options ask for the archive.
TEST_F(BlackboxTest, JlinkOnJava25KeepsTheSecondArchiveOnlyWhenAsked) {
  constexpr char kJdk25[] = "/usr/lib/jvm/temurin-25-jdk-amd64";
  if (::access((std::string(kJdk25) + "/bin/jlink").c_str(), X_OK) != 0) {
    GTEST_SKIP() << kJdk25 << " has no bin/jlink";
  }
  std::string jar = folder() + "/app.jar";
  writeJar(jar, {manifest("example.Main"), {"example/Main.class", "class"}});
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool nocoops;
  } cases[] = {
      {"default", {}, false},
      {"asked", {"--jlink-options", "--generate-cds-archive --strip-debug"}, true},
  };
  for (const Case& c : cases) {
    std::string dest = folder() + "/" + c.name;
    std::vector<std::string> arguments = {"create",  "--name", "Example", "--main-jar", jar,
                                          "--jlink", kJdk25,   "--dest",  dest};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ToolOptions toolOptions;
    toolOptions.workingDirectory = folder();
    toolOptions.home = home();
    ToolRun made = runTool(arguments, toolOptions);
    ASSERT_EQ(made.exitStatus, 0) << c.name << ": " << made.describe();
    std::string server = dest + "/Example.app/Contents/PlugIns/runtime/Contents/Home/lib/server";
    EXPECT_TRUE(fs::exists(server + "/classes.jsa")) << c.name;
    EXPECT_EQ(fs::exists(server + "/classes_nocoops.jsa"), c.nocoops) << c.name;
  }
}

}  // namespace
}  // namespace blackbox
