// A JavaFX Application subclass made self-contained with OpenJFX from Debian's archive (jars in
// /usr/share/openjfx/lib, libraries in the JNI folder), on the installed JDKs 17 and 25: its
// window appears on an X server of its own with OpenJFX's jars and libraries hidden (tmpfs over
// their folders in a mount namespace of its own), of the class the menu entry names.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/desktop_entry.h"
#include "support/display.h"
#include "support/run.h"
#include "support/tool.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;

constexpr char kOpenjfx[] = "/usr/share/openjfx/lib";
// Where Debian's OpenJFX keeps its jars and its libraries.
const std::vector<std::string> kHidden = {"/usr/share/openjfx", "/usr/share/java",
                                          "/usr/lib/x86_64-linux-gnu/jni"};

struct Jdk {
  const char* name;
  const char* home;
};
const Jdk kJdks[] = {{"Jdk17", "/usr/lib/jvm/java-17-openjdk-amd64"},
                     {"Jdk25", "/usr/lib/jvm/temurin-25-jdk-amd64"}};

class JavafxApplication : public BlackboxTest, public testing::WithParamInterface<Jdk> {
 protected:
  void SetUp() override {
    for (const char* tool : {"javac", "jar", "jlink", "jdeps"}) {
      if (::access((std::string(GetParam().home) + "/bin/" + tool).c_str(), X_OK) != 0) {
        GTEST_SKIP() << GetParam().home << " has no bin/" << tool;
      }
    }
    if (!fs::exists(std::string(kOpenjfx) + "/javafx.controls.jar")) {
      GTEST_SKIP() << "OpenJFX is not installed (scripts/install-deps installs it)";
    }
    if (runCommand({"unshare", "-m", "true"}).exitStatus != 0) {
      GTEST_SKIP() << "no mount namespace can be made here";
    }
    if (display_.name().empty()) GTEST_SKIP() << "no X server: " << display_.failure();
  }

  void runJdkTool(const std::string& tool, std::vector<std::string> arguments) {
    BlackboxTest::runJdkTool(std::string(GetParam().home), tool, std::move(arguments));
  }

  VirtualDisplay display_;
};

TEST_P(JavafxApplication, ShowsItsWindowWithOpenjfxHiddenOfTheEntrysClass) {
  std::string source = folder() + "/src/fxapp/Win.java";
  writeFile(source,
            "package fxapp;\n\nimport javafx.application.Application;\n"
            "import javafx.scene.Scene;\nimport javafx.scene.control.Label;\n"
            "import javafx.stage.Stage;\n\npublic class Win extends Application {\n"
            "  @Override\n  public void start(Stage stage) {\n    stage.setTitle(\"FxWin\");\n"
            "    stage.setScene(new Scene(new Label(\"JavaFX\"), 240, 80));\n    stage.show();\n"
            "    System.out.println(\"shown, \" + Application.class.getModule());\n  }\n}\n");
  std::string classes = folder() + "/classes";
  ASSERT_NO_FATAL_FAILURE(
      runJdkTool("javac", {"--release", "11", "--module-path", kOpenjfx, "--add-modules",
                           "javafx.controls", "-d", classes, source}));
  std::string jar = folder() + "/win.jar";
  ASSERT_NO_FATAL_FAILURE(runJdkTool(
      "jar", {"--create", "--file", jar, "--main-class", "fxapp.Win", "-C", classes, "."}));

  // As OpenJFX documents it: the application on the class path, JavaFX on the module path.
  ToolOptions tool;
  tool.workingDirectory = folder();
  tool.home = home();
  ToolRun made = runTool({"create", "--name", "FxWin", "--identifier", "com.example.FxWin",
                          "--main-jar", jar, "--module-path", kOpenjfx, "--add-modules",
                          "javafx.controls", "--jlink", GetParam().home, "--dest", folder()},
                         tool);
  ASSERT_EQ(made.exitStatus, 0) << made.describe();
  std::string app = folder() + "/FxWin.app";
  // The libraries of the modules taken, both GTK variants of glass and both pipelines; no media
  // and no WebKit.
  for (const char* library : {"libglass.so", "libglassgtk2.so", "libglassgtk3.so",
                              "libprism_es2.so", "libprism_sw.so", "libjavafx_font.so"}) {
    EXPECT_TRUE(fs::exists(app + "/Contents/MacOS/" + library)) << library;
  }
  for (const char* library : {"libjfxwebkit.so", "libjfxmedia.so", "libgstreamer-lite.so"}) {
    EXPECT_FALSE(fs::exists(app + "/Contents/MacOS/" + library)) << library;
  }
  ToolRun entry = runTool({"desktop", "--print", app}, tool);
  ASSERT_EQ(entry.exitStatus, 0) << entry.describe();
  std::string windowClass = entryValue(entry.standardOutput, "StartupWMClass");
  EXPECT_EQ(windowClass, "fxapp.Win");

  std::string hide;
  for (const std::string& folder : kHidden) hide += "mount -t tmpfs none " + folder + " && ";
  RunOptions options = this->options();
  options.arguments = {"-m", "/bin/sh", "-c", hide + "exec \"$0\"", app + "/Contents/MacOS/FxWin"};
  options.relaunchMarker = false;
  options.timeLimitSeconds = 120;
  options.environment = {
      {"DISPLAY", display_.name()},
      {"ASAN_OPTIONS",
       "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0"}};
  StartedRun started = startLauncher("/usr/bin/unshare", options);
  std::optional<std::string> window = display_.awaitWindow({"--name", "^FxWin$"});
  if (window) {
    CommandResult classes = display_.run({"xprop", "-id", *window, "WM_CLASS"});
    EXPECT_NE(classes.output.find("\"" + windowClass + "\"\n"), std::string::npos)
        << classes.output;
    display_.run(
        {"import", "-window", *window, artefactFolder() + "/javafx-" + GetParam().name + ".png"});
  }
  ::kill(-started.pid, SIGTERM);
  RunResult result = finishLauncher(started);
  EXPECT_TRUE(window) << "no FxWin window: " << result.describe();
  EXPECT_NE(result.standardOutput.find("shown, module javafx.graphics"), std::string::npos)
      << result.describe();
  // Neither the native access warning of Java 24 and later nor any other.
  EXPECT_EQ(result.standardError.find("WARNING"), std::string::npos) << result.describe();
}

// PDFsam from Debian's archive, as a user would make it: its folder of jars (a modular one among
// them whose requires jdeps could not resolve on a class path, JavaFX's jars too) with JavaFX on
// the module path, linked. Its main class is no Application subclass but launches one, whose
// name its window carries; started without OpenJFX and without a network.
class DebianJavafxProgram : public JavafxApplication {};

TEST_P(DebianJavafxProgram, PdfsamIsLinkedAndShowsItsWindowOfTheEntrysClass) {
  const std::string program = "/usr/share/pdfsam/lib";
  if (!fs::exists(program + "/pdfsam-basic-4.3.4.jar")) {
    GTEST_SKIP() << "PDFsam is not installed (scripts/install-deps installs it)";
  }
  if (runCommand({"unshare", "-n", "true"}).exitStatus != 0) {
    GTEST_SKIP() << "no network namespace can be made here";
  }
  ToolOptions tool;
  tool.workingDirectory = folder();
  tool.home = home();
  ToolRun made =
      runTool({"create", "--name", "PDFsam", "--identifier", "org.pdfsam.Basic", "--main-class",
               "org.pdfsam.basic.App", "--input", program, "--module-path", kOpenjfx,
               "--add-modules", "javafx.controls,javafx.fxml,javafx.media,javafx.swing", "--jlink",
               GetParam().home, "--dest", folder()},
              tool);
  ASSERT_EQ(made.exitStatus, 0) << made.describe();
  // Warnings and notes, one line each: no stack trace.
  std::istringstream lines(made.standardError);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("appbundle create: ")) << line;
  }
  std::string app = folder() + "/PDFsam.app";
  ToolRun entry = runTool({"desktop", "--print", app}, tool);
  ASSERT_EQ(entry.exitStatus, 0) << entry.describe();
  EXPECT_EQ(entryValue(entry.standardOutput, "StartupWMClass"), "org.pdfsam.PdfsamApp");

  std::string hide;
  for (const std::string& folder : kHidden) hide += "mount -t tmpfs none " + folder + " && ";
  RunOptions options = this->options();
  options.arguments = {
      "-n", "-m", "/bin/sh", "-c", hide + "exec \"$0\"", app + "/Contents/MacOS/PDFsam"};
  options.relaunchMarker = false;
  options.timeLimitSeconds = 180;
  options.environment = {
      {"DISPLAY", display_.name()},
      {"ASAN_OPTIONS",
       "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0"}};
  StartedRun started = startLauncher("/usr/bin/unshare", options);
  std::optional<std::string> window =
      display_.awaitWindow({"--class", "^org.pdfsam.PdfsamApp$"}, 120);
  if (window) {
    CommandResult classes = display_.run({"xprop", "-id", *window, "WM_CLASS"});
    EXPECT_NE(classes.output.find("\"org.pdfsam.PdfsamApp\"\n"), std::string::npos)
        << classes.output;
    display_.run({"import", "-window", *window, artefactFolder() + "/pdfsam-window.png"});
  }
  ::kill(-started.pid, SIGTERM);
  RunResult result = finishLauncher(started);
  EXPECT_TRUE(window) << "no PDFsam window: " << result.describe();
}

INSTANTIATE_TEST_SUITE_P(Jdks, JavafxApplication, testing::ValuesIn(kJdks),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Jdk17, DebianJavafxProgram, testing::Values(kJdks[0]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace blackbox
