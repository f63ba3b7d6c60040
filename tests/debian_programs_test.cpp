// Real programs of Debian's archive made into bundles as a new user makes them, with `appbundle
// create` from the installed program's jars and a runtime that jlink links for the test from the
// JDK it names: Rhino's JavaScript shell answers in a terminal (tmux), and GpsPrune, a Swing
// program, opens a track given on its command line and draws it on an X server of the test's own;
// Freeplane, staged from Debian's folders, opens its window there (on the installed JDK, linked).
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/desktop_entry.h"
#include "support/display.h"
#include "support/run.h"
#include "support/tool.h"
#include "support/waiting.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;

const char kJdk[] = "/usr/lib/jvm/java-17-openjdk-amd64";

// The sanitizer build's launcher starts a real virtual machine, which handles its own signals.
const char kSanitizerOptions[] =
    "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0";

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A tmux server of the test's own (its socket in the test's folder, no configuration file read),
// stopped at the end.
class Terminal {
 public:
  explicit Terminal(const std::string& folder) : socket_(folder + "/tmux.socket") {}
  ~Terminal() { tmux({"kill-server"}); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  CommandResult tmux(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"tmux", "-S", socket_, "-f", "/dev/null"});
    return runCommand(arguments);
  }
  // The visible text of the session's pane.
  std::string screen() const { return tmux({"capture-pane", "-p", "-t", "app"}).output; }
  bool awaitScreen(const std::string& text, int seconds = 120) const {
    return test_support::awaitUntil([&] { return screen().find(text) != std::string::npos; },
                                    std::chrono::seconds(seconds), std::chrono::milliseconds(100));
  }

 private:
  std::string socket_;
};

class DebianPrograms : public BlackboxTest {
 protected:
  ToolOptions tool() const {
    ToolOptions tool;
    tool.workingDirectory = folder();
    tool.home = home();
    return tool;
  }
};

// Rhino (Debian's rhino: its jars in /usr/share/java, links to the versioned files), made into a
// bundle for the terminal: the menu entry says so, the shell's prompt comes up in a terminal,
// an expression typed there is answered, and quit(3) ends the launcher with status 3.
TEST_F(DebianPrograms, RhinoAnswersInATerminal) {
  if (!fs::exists("/usr/share/java/js.jar") || !fs::exists("/usr/share/java/jline.jar") ||
      !fs::exists(std::string(kJdk) + "/bin/jlink") || !fs::exists("/usr/bin/tmux")) {
    GTEST_SKIP() << "rhino, tmux or JDK 17 is not installed (scripts/install-deps installs them)";
  }
  ToolRun made =
      runTool({"create", "--name", "Rhino", "--identifier", "org.mozilla.Rhino", "--main-jar",
               "/usr/share/java/js.jar", "--jar", "/usr/share/java/jline.jar", "--terminal",
               "--jlink", kJdk, "--dest", folder()},
              tool());
  ASSERT_EQ(made.exitStatus, 0) << made.describe();
  std::string app = folder() + "/Rhino.app";
  ToolRun entry = runTool({"desktop", "--print", app}, tool());
  EXPECT_EQ(entryValue(entry.standardOutput, "Terminal"), "true") << entry.standardOutput;

  // The launcher's exit status, as the shell in the terminal sees it (tmux 3.3 does not always
  // reap a pane's program, so its own record of the status may never come).
  std::string status = folder() + "/status";
  Terminal terminal(folder());
  makeFolders(home());
  CommandResult started = terminal.tmux(
      {"new-session", "-d", "-s", "app", "-x", "100", "-y", "30", "-e", "HOME=" + home(), "-e",
       std::string("ASAN_OPTIONS=") + kSanitizerOptions, "/bin/sh", "-c",
       "\"$0\"; echo $? > \"$1\"", app + "/Contents/MacOS/Rhino", status});
  ASSERT_EQ(started.exitStatus, 0) << started.output;
  ASSERT_TRUE(terminal.awaitScreen("js>")) << terminal.screen();
  terminal.tmux({"send-keys", "-t", "app",
                 "[1, 2, 3].map(function (x) { return x * 7; }).join('+')", "Enter"});
  EXPECT_TRUE(terminal.awaitScreen("\n7+14+21\n")) << terminal.screen();
  terminal.tmux({"send-keys", "-t", "app", "quit(3)", "Enter"});
  EXPECT_TRUE(test_support::awaitUntil([&] { return readText(status) == "3\n"; },
                                       std::chrono::seconds(60), std::chrono::milliseconds(100)))
      << readText(status) << "\n"
      << terminal.screen();
}

class DebianProgramsOnTheXServer : public DebianPrograms {
 protected:
  void SetUp() override {
    if (display_.name().empty()) GTEST_SKIP() << "no X server: " << display_.failure();
  }
  VirtualDisplay display_;
};

// GpsPrune (Debian's gpsprune: one jar whose manifest names Java 3D's jars, which are not
// installed), made into a bundle and started without a network (it asks for map tiles) with a
// track of three points: its window, of the class that the menu entry names, draws the track
// (GpsPrune's track blue, #0000FF, which its window shows nowhere without one).
TEST_F(DebianProgramsOnTheXServer, GpsPruneDrawsTheTrackItOpens) {
  const std::string jar = "/usr/share/gpsprune/gpsprune.jar";
  if (!fs::exists(jar) || !fs::exists(std::string(kJdk) + "/bin/jlink")) {
    GTEST_SKIP() << "gpsprune or JDK 17 is not installed (scripts/install-deps installs them)";
  }
  if (runCommand({"unshare", "-n", "true"}).exitStatus != 0) {
    GTEST_SKIP() << "no network namespace can be made here";
  }
  ToolRun made =
      runTool({"create", "--name", "GpsPrune", "--identifier", "tim.prune.GpsPrune", "--main-jar",
               jar, "--jlink", kJdk, "--category", "Education", "--dest", folder()},
              tool());
  ASSERT_EQ(made.exitStatus, 0) << made.describe();
  std::string app = folder() + "/GpsPrune.app";
  ToolRun entry = runTool({"desktop", "--print", app}, tool());
  std::string windowClass = entryValue(entry.standardOutput, "StartupWMClass");
  EXPECT_EQ(windowClass, "tim-prune-GpsPrune");

  std::string track = folder() + "/walk.gpx";
  writeFile(track,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
            "<trk><name>walk</name><trkseg>\n"
            "<trkpt lat=\"47.3769\" lon=\"8.5417\"><ele>408</ele></trkpt>\n"
            "<trkpt lat=\"47.3780\" lon=\"8.5400\"><ele>410</ele></trkpt>\n"
            "<trkpt lat=\"47.3790\" lon=\"8.5390\"><ele>415</ele></trkpt>\n"
            "</trkseg></trk></gpx>\n");
  RunOptions options = this->options();
  options.arguments = {"-n", app + "/Contents/MacOS/GpsPrune", track};
  options.relaunchMarker = false;
  options.timeLimitSeconds = 120;
  options.environment = {{"DISPLAY", display_.name()}, {"ASAN_OPTIONS", kSanitizerOptions}};
  StartedRun started = startLauncher("/usr/bin/unshare", options);
  std::optional<std::string> window = display_.awaitWindow({"--name", "^GpsPrune$"}, 120);
  bool drawn = false;
  if (window) {
    CommandResult classes = display_.run({"xprop", "-id", *window, "WM_CLASS"});
    EXPECT_NE(classes.output.find("\"" + windowClass + "\"\n"), std::string::npos)
        << classes.output;
    std::string screenshot = artefactFolder() + "/gpsprune-window.png";
    drawn = test_support::awaitUntil(
        [&] {
          display_.run({"import", "-window", *window, screenshot});
          return display_.run({"convert", screenshot, "-format", "%c", "histogram:info:-"})
                     .output.find("#0000FF") != std::string::npos;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(250));
  }
  ::kill(-started.pid, SIGTERM);
  RunResult result = finishLauncher(started);
  ASSERT_TRUE(window) << "no GpsPrune window: " << result.describe();
  EXPECT_TRUE(drawn) << "the track was not drawn: " << result.describe();
}

// Freeplane (Debian's freeplane), an OSGi program whose jars name Debian's folders by relative
// paths (its framework.jar a link to ../knopflerfish/framework.jar) and whose security policy
// grants its rights by where the code lies, staged as a user stages it: one input of links to
// Debian's folders. The jar its launcher's manifest names is used where the input puts it (no
// second copy at the top of Contents/Java, outside what the policy grants), and its window opens.
TEST_F(DebianProgramsOnTheXServer, FreeplaneStagedFromDebiansFoldersOpensItsWindow) {
  if (!fs::exists("/usr/share/freeplane/freeplanelauncher.jar") ||
      !fs::exists(std::string(kJdk) + "/bin/java")) {
    GTEST_SKIP() << "freeplane or JDK 17 is not installed (scripts/install-deps installs them)";
  }
  if (runCommand({"unshare", "-n", "true"}).exitStatus != 0) {
    GTEST_SKIP() << "no network namespace can be made here";
  }
  std::string stage = folder() + "/stage";
  makeFolders(stage);
  for (const char* name : {"freeplane", "maven-repo", "java"}) {
    fs::create_symlink(std::string("/usr/share/") + name, stage + "/" + name);
  }
  const std::string java = "$APP_ROOT/Contents/Java";
  ToolRun made = runTool({"create",
                          "--name",
                          "Freeplane",
                          "--identifier",
                          "org.freeplane.Freeplane",
                          "--input",
                          stage,
                          "--main-jar",
                          "freeplane/freeplanelauncher.jar",
                          "--wm-class",
                          "org-knopflerfish-framework-BundleThread",
                          "--java-options",
                          "-Dorg.freeplane.basedirectory=" + java + "/freeplane",
                          "--java-options",
                          "-Dorg.freeplane.globalresourcedir=" + java + "/freeplane/resources",
                          "--java-options",
                          "-Dorg.freeplane.userfpdir=$HOME/.config/freeplane",
                          "--java-options",
                          "-Dorg.freeplane.os.lib.ext=" + java + "/java",
                          "--link-runtime",
                          kJdk,
                          "--dest",
                          folder()},
                         tool());
  ASSERT_EQ(made.exitStatus, 0) << made.describe();
  EXPECT_NE(made.standardOutput.find(
                "  class path: 2 entries, 0 copied from the manifests' Class-Path\n"),
            std::string::npos)
      << made.standardOutput;
  std::string app = folder() + "/Freeplane.app";
  EXPECT_FALSE(fs::exists(fs::symlink_status(app + "/Contents/Java/framework.jar")));

  RunOptions options = this->options();
  options.arguments = {"-n", app + "/Contents/MacOS/Freeplane"};
  options.relaunchMarker = false;
  options.timeLimitSeconds = 180;
  options.environment = {{"DISPLAY", display_.name()}, {"ASAN_OPTIONS", kSanitizerOptions}};
  StartedRun started = startLauncher("/usr/bin/unshare", options);
  std::optional<std::string> window = display_.awaitWindow({"--name", " - Freeplane - "}, 150);
  if (window) {
    CommandResult classes = display_.run({"xprop", "-id", *window, "WM_CLASS"});
    EXPECT_NE(classes.output.find("\"org-knopflerfish-framework-BundleThread\"\n"),
              std::string::npos)
        << classes.output;
    display_.run({"import", "-window", *window, artefactFolder() + "/freeplane-window.png"});
  }
  ::kill(-started.pid, SIGTERM);
  RunResult result = finishLauncher(started);
  EXPECT_TRUE(window) << "no Freeplane window: " << result.describe();
}

}  // namespace
}  // namespace blackbox
