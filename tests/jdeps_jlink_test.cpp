// --jlink on class paths that java runs, with the real JDK 17: jdeps's warnings never become
// module names, a modular jar on the class path counts as java counts it there (its requires
// unresolved), classes that no jar holds are named in one note, and a real failure is one line
// that names the module and its jar.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/tool.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;

constexpr char kJdk[] = "/usr/lib/jvm/java-17-openjdk-amd64";

struct ClassPathCase {
  const char* name;
  /// The jars besides app.jar, whose p.Main runs; each built from the sources named.
  std::vector<const char*> jars;
  const char* output;  // what the bundle's application prints
  const char* note;    // a part of the note that create writes; empty for none
};

// xmlapis.jar holds a class of org.w3c.dom, a package of the JDK's java.xml: jdeps prints
// "Warning: split package: ..." before its module list. mod.jar is module m, which requires a
// module that is nowhere: on the class path that counts for nothing. app.jar uses q.Y, which
// no jar holds, only when asked to.
const ClassPathCase kCases[] = {
    {"SplitPackage", {"xmlapis"}, "global\n", ""},
    {"ModularJarWithAMissingRequires", {"mod"}, "4 from m.M\n", ""},
    {"ClassNoJarHolds", {}, "missing not used\n", "q.Y"},
};

class JlinkOnAClassPath : public BlackboxTest, public testing::WithParamInterface<ClassPathCase> {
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

  std::string source(const std::string& path, const std::string& text) {
    writeFile(folder() + "/src/" + path, text);
    return folder() + "/src/" + path;
  }

  // The jars of the case in folder()/jars.
  void buildJars(const std::vector<const char*>& jars) {
    std::string out = folder() + "/classes";
    std::string jarFolder = folder() + "/jars";
    makeFolders(jarFolder);
    std::string mainText =
        "package p;\npublic class Main {\n  public static void main(String[] a) {\n";
    for (const char* jar : jars) {
      std::string name = jar;
      if (name == "xmlapis") {
        std::string file =
            source("xml/org/w3c/dom/Extra.java",
                   "package org.w3c.dom;\npublic class Extra {\n  public static "
                   "String x() { return \"x from \" + Extra.class.getName(); }\n}\n");
        ASSERT_NO_FATAL_FAILURE(runJdkTool("javac", {"--release", "8", "-d", out + "/xml", file}));
        ASSERT_NO_FATAL_FAILURE(runJdkTool(
            "jar", {"--create", "--file", jarFolder + "/xmlapis.jar", "-C", out + "/xml", "."}));
        // java hides a class path package that a module of the runtime holds: only jdeps sees it.
        mainText += "    System.out.println(java.util.logging.Logger.getGlobal().getName());\n";
      }
      if (name == "mod") {
        std::string absent =
            source("absent/module-info.java", "module absent { exports absent; }\n");
        std::string absentClass =
            source("absent/absent/A.java", "package absent;\npublic class A {}\n");
        ASSERT_NO_FATAL_FAILURE(
            runJdkTool("javac", {"--release", "17", "-d", out + "/absent", absent, absentClass}));
        std::string module = source(
            "m/module-info.java", "module m { requires absent; requires java.sql; exports m; }\n");
        std::string moduleClass =
            source("m/m/M.java",
                   "package m;\npublic class M {\n  public static String m() {\n"
                   "    return java.sql.Types.INTEGER + \" from \" + "
                   "M.class.getName();\n  }\n}\n");
        ASSERT_NO_FATAL_FAILURE(
            runJdkTool("javac", {"--release", "17", "--module-path", out + "/absent", "-d",
                                 out + "/m", module, moduleClass}));
        ASSERT_NO_FATAL_FAILURE(runJdkTool(
            "jar", {"--create", "--file", jarFolder + "/mod.jar", "-C", out + "/m", "."}));
        mainText += "    System.out.println(m.M.m());\n";
      }
    }
    std::vector<std::string> javac = {"--release",  "17",  "-d",
                                      out + "/app", "-cp", jarFolder + "/*"};
    if (jars.empty()) {
      std::string missing =
          source("q/q/Y.java", "package q;\npublic class Y {\n  public static void y() {}\n}\n");
      ASSERT_NO_FATAL_FAILURE(runJdkTool("javac", {"--release", "17", "-d", out + "/q", missing}));
      javac = {"--release", "17", "-d", out + "/app", "-cp", out + "/q"};
      mainText += "    if (a.length > 0) q.Y.y();\n    System.out.println(\"missing not used\");\n";
    }
    mainText += "  }\n}\n";
    javac.push_back(source("p/Main.java", mainText));
    ASSERT_NO_FATAL_FAILURE(runJdkTool("javac", javac));
    ASSERT_NO_FATAL_FAILURE(runJdkTool("jar", {"--create", "--file", jarFolder + "/app.jar",
                                               "--main-class", "p.Main", "-C", out + "/app", "."}));
  }
};

TEST_P(JlinkOnAClassPath, AClassPathThatJavaRunsIsLinkedAndRuns) {
  ASSERT_NO_FATAL_FAILURE(buildJars(GetParam().jars));
  ToolOptions toolOptions;
  toolOptions.workingDirectory = folder();
  toolOptions.home = home();
  std::vector<std::string> arguments = {"create", "--name", "Linked", "--main-jar",
                                        folder() + "/jars/app.jar"};
  for (const char* jar : GetParam().jars) {
    arguments.insert(arguments.end(), {"--jar", folder() + "/jars/" + jar + ".jar"});
  }
  arguments.insert(arguments.end(), {"--jlink", kJdk, "--dest", folder()});
  ToolRun made = runTool(arguments, toolOptions);
  ASSERT_EQ(made.exitStatus, 0) << made.describe();
  std::string note = GetParam().note;
  if (note.empty()) {
    EXPECT_EQ(made.standardError, "") << made.describe();
  } else {
    // One line, naming what was missing.
    EXPECT_EQ(std::count(made.standardError.begin(), made.standardError.end(), '\n'), 1)
        << made.standardError;
    EXPECT_NE(made.standardError.find("note: jdeps found 1 class that the jars use but none "
                                      "holds"),
              std::string::npos)
        << made.standardError;
    EXPECT_NE(made.standardError.find(note), std::string::npos) << made.standardError;
  }
  RunOptions options = this->options();
  options.relaunchMarker = false;
  options.timeLimitSeconds = 120;
  options.environment = {
      {"ASAN_OPTIONS",
       "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0"}};
  RunResult run = runLauncher(folder() + "/Linked.app/Contents/MacOS/Linked", options);
  EXPECT_EQ(run.exitStatus, 0) << run.describe();
  EXPECT_EQ(run.standardOutput, GetParam().output) << run.describe();
}

INSTANTIATE_TEST_SUITE_P(ClassPaths, JlinkOnAClassPath, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A module path whose module requires one that is nowhere: one line naming both and the jar.
TEST_F(JlinkOnAClassPath, AModuleThatIsNowhereIsOneLineNamingWhoRequiresIt) {
  std::string out = folder() + "/classes";
  std::string absent = source("absent/module-info.java", "module absent { exports absent; }\n");
  std::string absentClass = source("absent/absent/A.java", "package absent;\npublic class A {}\n");
  ASSERT_NO_FATAL_FAILURE(
      runJdkTool("javac", {"--release", "17", "-d", out + "/absent", absent, absentClass}));
  std::string module = source("m/module-info.java", "module m { requires absent; }\n");
  std::string moduleClass = source(
      "m/m/M.java", "package m;\npublic class M {\n  public static void main(String[] a) {}\n}\n");
  ASSERT_NO_FATAL_FAILURE(runJdkTool("javac", {"--release", "17", "--module-path", out + "/absent",
                                               "-d", out + "/m", module, moduleClass}));
  makeFolders(folder() + "/mods");
  ASSERT_NO_FATAL_FAILURE(runJdkTool("jar", {"--create", "--file", folder() + "/mods/m.jar",
                                             "--main-class", "m.M", "-C", out + "/m", "."}));
  ToolOptions toolOptions;
  toolOptions.workingDirectory = folder();
  toolOptions.home = home();
  ToolRun made = runTool({"create", "--name", "Linked", "--module-path", folder() + "/mods", "-m",
                          "m", "--jlink", kJdk, "--dest", folder()},
                         toolOptions);
  EXPECT_EQ(made.exitStatus, 1);
  EXPECT_EQ(made.standardError, "appbundle create: module absent not found, required by m (" +
                                    folder() +
                                    "/mods/m.jar): it is neither on the --module-path "
                                    "nor in the runtime\n");
  EXPECT_FALSE(fs::exists(folder() + "/Linked.app"));
}

}  // namespace
}  // namespace blackbox
