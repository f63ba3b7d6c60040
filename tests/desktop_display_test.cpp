// On a real X server of the test's own (Xvfb): the failure dialog as each dialog program shows
// it, found by its title, photographed and closed with a key; no dialog without a graphical
// session; the Swing example started from its installed desktop entry's Exec line, its window
// found by the entry's StartupWMClass; and a real program of Debian's made into a bundle.
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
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

using blackbox::PrintTo;

const char kMainClassNameRequired[] =
    "The application's Info.plist names no main class (JVMMainClassName).";

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class XServerTest : public BlackboxTest {
 protected:
  void SetUp() override {
    if (display_.name().empty())
      GTEST_SKIP() << "no X server for this test: " << display_.failure();
  }

  // A folder for the PATH that holds links to exactly these programs, so that what this machine
  // has installed besides them plays no part.
  std::string pathWith(const std::string& name, const std::vector<std::string>& programs) {
    std::string folder = this->folder() + "/path-" + name;
    makeFolders(folder);
    for (const std::string& program : programs) {
      std::string target = "/usr/bin/" + program;
      if (!fs::exists(target)) {
        ADD_FAILURE() << target << " is not installed (scripts/install-deps installs it)";
      }
      fs::create_symlink(target, folder + "/" + program);
    }
    return folder;
  }

  // A bundle whose launch fails in the launcher itself, whatever runtimes this machine has.
  BundleBuilder failingBundle() {
    Plist info = typicalInfo();
    info.erase("JVMMainClassName");
    return typicalBundle(info);
  }

  // The failure dialog of the launch, found by its title (the application's name); absent,
  // with the launch ended and the test failed, when none appears.
  std::optional<std::string> awaitDialog(const StartedRun& started) {
    std::optional<std::string> window = display_.awaitWindow({"--name", "^Example$"});
    if (!window) {
      ::kill(-started.pid, SIGKILL);
      ADD_FAILURE() << "no dialog window appeared: " << finishLauncher(started).describe();
    }
    return window;
  }

  VirtualDisplay display_;
};

struct DialogRow {
  const char* name;
  std::vector<std::string> programs;  // the PATH holds these alone
  const char* closingKey;
};

class FailureDialog : public XServerTest, public testing::WithParamInterface<DialogRow> {};

TEST_P(FailureDialog, ShowsTheReasonUntilClosedThenExitsWithOne) {
  const DialogRow& row = GetParam();
  BundleBuilder bundle = failingBundle();
  RunOptions options = this->options();
  options.environment = {{"DISPLAY", display_.name()}, {"PATH", pathWith(row.name, row.programs)}};
  options.timeLimitSeconds = 120;
  StartedRun started = startLauncher(bundle.executable(), options);

  std::optional<std::string> window = awaitDialog(started);
  if (!window) return;
  std::string screenshot = artefactFolder() + "/dialog-" + row.name + ".png";
  EXPECT_EQ(display_.run({"import", "-window", *window, screenshot}).exitStatus, 0);
  EXPECT_GT(fs::file_size(screenshot), 0u);
  EXPECT_EQ(display_.run({"xdotool", "windowfocus", *window, "key", row.closingKey}).exitStatus, 0);

  RunResult result = finishLauncher(started);
  EXPECT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, 1) << result.describe();
  // The reason, and nothing that the dialog program wrote.
  EXPECT_EQ(result.plainErrorLines, std::vector<std::string>{kMainClassNameRequired})
      << result.describe();
  EXPECT_EQ(result.standardOutput, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, FailureDialog,
                         testing::Values(DialogRow{"zenity", {"zenity", "xmessage"}, "Escape"},
                                         DialogRow{"xmessage", {"xmessage"}, "Return"},
                                         DialogRow{"yad", {"yad", "xmessage"}, "Escape"},
                                         DialogRow{"gxmessage", {"gxmessage"}, "Return"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A text holding C escapes and the text they would make: shown by the same program, the two
// windows differ only where the text is shown as written.
struct EscapeRow {
  const char* name;
  const char* program;
  const char* written;
  const char* misread;  // what a program that undoes the escapes would show
};

class EscapedDialog : public XServerTest, public testing::WithParamInterface<EscapeRow> {
 protected:
  std::string photographFailure(const std::string& reason, const std::string& picture) {
    const EscapeRow& row = GetParam();
    BundleBuilder bundle = failingBundle();
    std::string table;
    for (char c : reason) table += c == '\\' ? std::string("\\\\") : std::string(1, c);
    bundle.addStrings("en", "\"MainClassNameRequired\" = \"" + table + "\";\n");
    RunOptions options = this->options();
    std::string name = std::string(row.name) + "-" + picture;
    options.environment = {{"DISPLAY", display_.name()},
                           {"LANG", "en_US.UTF-8"},
                           {"PATH", pathWith(name, {row.program})}};
    options.timeLimitSeconds = 120;
    StartedRun started = startLauncher(bundle.executable(), options);
    std::optional<std::string> window = awaitDialog(started);
    if (!window) return "";
    std::string path = artefactFolder() + "/dialog-" + name + ".png";
    // Photographed again until the program has drawn it: more than its background's colour.
    for (int attempt = 0; attempt < 200; ++attempt) {
      EXPECT_EQ(display_.run({"import", "-window", *window, path}).exitStatus, 0);
      if (runCommand({"identify", "-format", "%k", path}).output != "1") break;
    }
    EXPECT_EQ(display_.run({"xdotool", "windowfocus", *window, "key", "Escape"}).exitStatus, 0);
    RunResult result = finishLauncher(started);
    EXPECT_EQ(result.plainErrorLines, std::vector<std::string>{reason}) << result.describe();
    return path;
  }
};

TEST_P(EscapedDialog, ShowsTheTextAsWritten) {
  std::string written = photographFailure(GetParam().written, "written");
  std::string misread = photographFailure(GetParam().misread, "misread");
  ASSERT_FALSE(written.empty() || misread.empty());
  // ImageMagick's compare answers 1 for images that differ.
  EXPECT_EQ(runCommand({"compare", "-metric", "AE", written, misread, "null:"}).exitStatus, 1)
      << GetParam().program << " did not show the text as written";
}

// The misread text has no backslash, so that even a program that undoes escapes shows it as
// it is.
INSTANTIATE_TEST_SUITE_P(Programs, EscapedDialog,
                         testing::Values(EscapeRow{"zenity", "zenity", "C \\101 \\t end",
                                                   "C A \t end"},
                                         EscapeRow{"yad", "yad", "C \\101 \\t end", "C A \t end"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Thousands of runtimes that do not qualify: their list, once longer than one argument may be,
// kept every dialog from starting. The dialog lists the first ones and counts the others.
TEST_F(XServerTest, ThousandsOfRuntimeCandidatesStillGetADialog) {
  Plist info = typicalInfo();
  info.erase("JVMRuntime");
  info.set("JVMVersion", "21");
  BundleBuilder bundle = typicalBundle(info);
  const int candidates = 3000;
  for (int i = 0; i < candidates; ++i) {
    makeFolders(home() + "/.jdks/jdk-21.0." + std::to_string(i) + "-with-a-long-vendor-name");
  }
  RunOptions options = this->options();
  options.hideInstalledRuntimes = true;
  options.environment = {{"DISPLAY", display_.name()}, {"PATH", pathWith("many", {"zenity"})}};
  options.timeLimitSeconds = 120;
  StartedRun started = startLauncher(bundle.executable(), options);

  std::optional<std::string> window = awaitDialog(started);
  if (!window) return;
  EXPECT_EQ(
      display_.run({"import", "-window", *window, artefactFolder() + "/dialog-many-runtimes.png"})
          .exitStatus,
      0);
  EXPECT_EQ(display_.run({"xdotool", "windowfocus", *window, "key", "Escape"}).exitStatus, 0);
  RunResult result = finishLauncher(started);
  EXPECT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, 1) << result.describe();
  const std::vector<std::string>& lines = result.plainErrorLines;
  ASSERT_GT(lines.size(), 3u) << result.describe();
  EXPECT_EQ(lines[0], "This application needs Java 21 or later, which could not be found.");
  EXPECT_EQ(lines[1], "Java runtimes found on this computer:");
  EXPECT_EQ(lines.size(), 1 + 1 + 20 + 1 + 2) << result.describe();
  EXPECT_EQ(lines[22], "  and " + std::to_string(candidates - 20) + " more");
  EXPECT_TRUE(lines[23].starts_with("Asked for: Java 21 or later")) << lines[23];
}

TEST_F(XServerTest, WithoutAGraphicalSessionOnlyTheReasonIsWritten) {
  // A display name whose server has gone: the programs would start and fail, as when closed.
  VirtualDisplay gone;
  std::string goneName = gone.name();
  gone.stop();
  ASSERT_FALSE(goneName.empty()) << gone.failure();
  const std::pair<const char*, std::vector<std::pair<std::string, std::string>>> cases[] = {
      {"NoDisplayVariable", {}},
      {"ServerGone", {{"DISPLAY", goneName}}},
      {"WaylandSocketMissing", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", folder()}}},
  };
  std::string path = pathWith("all", {"zenity", "xmessage"});
  for (const auto& [name, environment] : cases) {
    BundleBuilder bundle = failingBundle();
    RunOptions options = this->options();
    options.environment = environment;
    options.environment.push_back({"PATH", path});
    RunResult result = runLauncher(bundle.executable(), options);
    EXPECT_FALSE(result.timedOut) << name;
    EXPECT_EQ(result.exitStatus, 1) << name << ": " << result.describe();
    EXPECT_EQ(result.plainErrorLines, std::vector<std::string>{kMainClassNameRequired}) << name;
  }
}

// A JDK with its compiler and the X11 toolkit, or none.
std::optional<std::string> desktopJdk() {
  std::vector<std::string> homes = {"/usr/lib/jvm/java-17-openjdk-amd64"};
  std::error_code error;
  for (fs::directory_iterator it("/usr/lib/jvm", error), end; !error && it != end;
       it.increment(error)) {
    homes.push_back(it->path().string());
  }
  for (const std::string& home : homes) {
    if (fs::exists(home + "/bin/javac") && fs::exists(home + "/lib/libjli.so") &&
        fs::exists(home + "/lib/libawt_xawt.so")) {
      return home;
    }
  }
  return std::nullopt;
}

TEST_F(XServerTest, TheInstalledEntryStartsTheSwingExampleWhoseWindowItNames) {
  std::optional<std::string> jdk = desktopJdk();
  if (!jdk) GTEST_SKIP() << "no JDK with javac and the X11 toolkit under /usr/lib/jvm";

  // The program, built by the runtime's own compiler into the bundle's jar.
  BundleBuilder bundle(folder(), "Example");
  std::string classes = folder() + "/classes";
  ASSERT_EQ(runCommand({*jdk + "/bin/javac", "-d", classes,
                        std::string(TEST_SOURCE_DIR) + "/../example/gui/example/gui/Main.java"})
                .exitStatus,
            0);
  makeFolders(bundle.javaDirectory());
  ASSERT_EQ(runCommand({*jdk + "/bin/jar", "--create", "--file",
                        bundle.javaDirectory() + "/example-gui.jar", "-C", classes, "example"})
                .exitStatus,
            0);
  std::string library = bundle.runtimeLibrary("openjdk");
  makeFolders(fs::path(library).parent_path().string());
  fs::create_symlink(*jdk + "/lib/libjli.so", library);

  // Its icon: two PNG entries in an .icns file, drawn on the spot.
  std::string png256 = folder() + "/icon256.png", png128 = folder() + "/icon128.png";
  ASSERT_EQ(runCommand({"convert", "-size", "256x256", "xc:none", "-fill", "#2f6fb3", "-draw",
                        "roundrectangle 16,16 239,239 48,48", "-fill", "#f2a33a", "-draw",
                        "circle 128,128 128,64", "-fill", "#ffffff", "-draw",
                        "rectangle 120,40 136,216", "png32:" + png256})
                .exitStatus,
            0);
  ASSERT_EQ(runCommand({"convert", png256, "-resize", "128x128", "png32:" + png128}).exitStatus, 0);
  auto entry = [](const std::string& type, const std::string& data) {
    std::uint32_t size = std::uint32_t(data.size() + 8);
    return type + std::string{char(size >> 24), char(size >> 16), char(size >> 8), char(size)} +
           data;
  };
  std::string body = entry("ic07", readText(png128)) + entry("ic08", readText(png256));
  writeFile(bundle.path() + "/Contents/Resources/Example.icns",
            entry("icns", body).substr(0, 4) + entry("icns", body).substr(4, 4) + body);
  bundle.writeInfo(dict({{"CFBundleName", "Example"},
                         {"CFBundleIdentifier", "com.example.Gui"},
                         {"CFBundleExecutable", "Example"},
                         {"CFBundleIconFile", "Example"},
                         {"CFBundleGetInfoString", "The example's desktop variant"},
                         {"LSApplicationCategoryType", "public.app-category.developer-tools"},
                         {"JVMRuntime", "openjdk"},
                         {"JVMMainClassName", "example.gui.Main"}}));

  std::string data = folder() + "/data";
  CommandResult installed = runCommand({APPBUNDLE_BINARY, "desktop", "--install", bundle.path()},
                                       {{"XDG_DATA_HOME", data}});
  ASSERT_EQ(installed.exitStatus, 0) << installed.output;
  std::string entryPath = data + "/applications/com.example.Gui.desktop";
  CommandResult validated = runCommand({"desktop-file-validate", entryPath});
  EXPECT_EQ(validated.exitStatus, 0) << validated.output;
  EXPECT_EQ(validated.output, "");

  std::string text = readText(entryPath);
  std::string menuIcon = data + "/icons/hicolor/48x48/apps/com.example.Gui.png";
  ASSERT_TRUE(fs::exists(menuIcon)) << text;
  std::vector<std::string> exec = execArguments(entryValue(text, "Exec"), {menuIcon}, {});
  ASSERT_EQ(exec.size(), 2u) << text;
  EXPECT_EQ(exec[0], bundle.executable());
  std::string windowClass = entryValue(text, "StartupWMClass");
  EXPECT_EQ(windowClass, "example-gui-Main");

  // Started as a desktop starts it: the Exec line, the user's environment, no marker.
  RunOptions options = this->options();
  options.argv0 = exec[0];
  options.arguments.assign(exec.begin() + 1, exec.end());
  options.relaunchMarker = false;
  options.timeLimitSeconds = 120;
  // In the sanitizer build the JVM runs inside the instrumented launcher: its own signal
  // handlers stay in charge, and the leak scan, which crashes on the JVM's threads, is off.
  options.environment = {
      {"DISPLAY", display_.name()},
      {"XDG_DATA_HOME", data},
      {"ASAN_OPTIONS",
       "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0"}};
  StartedRun started = startLauncher(exec[0], options);

  std::optional<std::string> window = display_.awaitWindow({"--class", "^" + windowClass + "$"});
  if (!window) {
    ::kill(-started.pid, SIGKILL);
    FAIL() << "no window of class " << windowClass << ": " << finishLauncher(started).describe();
  }
  CommandResult classes11 = display_.run({"xprop", "-id", *window, "WM_CLASS"});
  EXPECT_NE(classes11.output.find("\"" + windowClass + "\"\n"), std::string::npos)
      << classes11.output;
  std::string screenshot = artefactFolder() + "/example-window.png";
  // The window has drawn its contents once its title is set and it is mapped; a moment more for
  // the label and icon to paint.
  display_.awaitWindow({"--name", "^Example$"});
  EXPECT_EQ(display_.run({"import", "-window", *window, screenshot}).exitStatus, 0);
  std::error_code ignored;
  fs::copy_file(data + "/icons/hicolor/128x128/apps/com.example.Gui.png",
                artefactFolder() + "/menu-icon.png", fs::copy_options::overwrite_existing, ignored);
  // A click reaches the window whatever has the keyboard focus (there is no window manager).
  EXPECT_EQ(display_.run({"xdotool", "mousemove", "--window", *window, "20", "20", "click", "1"})
                .exitStatus,
            0);

  RunResult result = finishLauncher(started);
  EXPECT_FALSE(result.timedOut) << result.describe();
  EXPECT_EQ(result.exitStatus, 0) << result.describe();
}

// A real program from Debian's archive, JXplorer (an LDAP browser), whose jar's manifest names
// jars of /usr/share/java, one that is not installed, and itself. Made into a bundle with a
// jlinked runtime as a user would make it, the bundle holds every jar the program needs, and
// started without a network (a real program may try to reach its servers) its window appears,
// of the class that the menu entry names.
TEST_F(XServerTest, ARealProgramMadeIntoABundleShowsItsWindow) {
  const std::string jdk = "/usr/lib/jvm/java-17-openjdk-amd64";
  const std::string program = "/usr/share/jxplorer";
  if (!fs::exists(program + "/jxplorer.jar") || !fs::exists(jdk + "/bin/jlink")) {
    GTEST_SKIP() << "JXplorer or JDK 17 is not installed (scripts/install-deps installs them)";
  }
  if (runCommand({"unshare", "-n", "true"}).exitStatus != 0) {
    GTEST_SKIP() << "no network namespace can be made here";
  }
  ToolOptions tool;
  tool.workingDirectory = folder();
  tool.home = home();
  ToolRun made = runTool(
      {"create", "--name", "JXplorer", "--identifier", "org.jxplorer.JXplorer", "--input", program,
       "--main-jar", "jxplorer.jar", "--working-directory", "$APP_ROOT/Contents/Java",
       "--java-options", "-Djxplorer.config=user.home '-Duser.home=" + home() + "'", "--jlink", jdk,
       "--category", "Network", "--dest", folder()},
      tool);
  ASSERT_EQ(made.exitStatus, 0) << made.describe();
  // The skipped jar, and in one note the classes of optional parts that no jar holds.
  std::string skipped = "appbundle create: warning: " + program +
                        "/jxplorer.jar names /usr/share/java/junit.jar, which does not exist: "
                        "skipped, as java skips it\n";
  EXPECT_EQ(made.standardError.substr(0, skipped.size()), skipped) << made.standardError;
  std::string rest = made.standardError.substr(std::min(skipped.size(), made.standardError.size()));
  EXPECT_TRUE(rest.starts_with("appbundle create: note: jdeps found ")) << rest;
  EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << rest;
  std::string app = folder() + "/JXplorer.app";
  EXPECT_TRUE(fs::exists(app + "/Contents/Java/jhall.jar"));
  // Nothing in the bundle names a jar outside it any more.
  ToolRun shown = runTool({"inspect", app}, tool);
  EXPECT_EQ(shown.exitStatus, 0) << shown.describe();
  EXPECT_EQ(shown.standardOutput.find("Class-Path of"), std::string::npos) << shown.standardOutput;
  EXPECT_EQ(shown.standardOutput.find("/usr/share/java"), std::string::npos)
      << shown.standardOutput;
  ToolRun entry = runTool({"desktop", "--print", app}, tool);
  std::string windowClass = entryValue(entry.standardOutput, "StartupWMClass");
  EXPECT_EQ(windowClass, "com-ca-directory-jxplorer-JXplorer");
  EXPECT_EQ(entryValue(entry.standardOutput, "Categories"), "Network;");

  RunOptions options = this->options();
  options.arguments = {"-n", app + "/Contents/MacOS/JXplorer"};
  options.relaunchMarker = false;
  options.timeLimitSeconds = 120;
  options.environment = {
      {"DISPLAY", display_.name()},
      {"ASAN_OPTIONS",
       "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0"}};
  StartedRun started = startLauncher("/usr/bin/unshare", options);
  std::optional<std::string> window = display_.awaitWindow({"--name", "^JXplorer$"});
  if (window) {
    CommandResult classes = display_.run({"xprop", "-id", *window, "WM_CLASS"});
    EXPECT_NE(classes.output.find("\"" + windowClass + "\"\n"), std::string::npos)
        << classes.output;
    display_.run({"import", "-window", *window, artefactFolder() + "/jxplorer-window.png"});
  }
  ::kill(-started.pid, SIGTERM);
  RunResult result = finishLauncher(started);
  EXPECT_TRUE(window) << "no JXplorer window: " << result.describe();
}

}  // namespace
}  // namespace blackbox
