// A program that shows windows and real runtimes made by jlink, with the X11 toolkit and without
// (as a headless JRE is): create records what jdeps finds, and the launch never takes a headless
// runtime for such a program, while a console program runs on one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/bundle.h"
#include "support/run.h"
#include "support/tool.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;

struct Jdk {
  std::string home;     // links resolved
  std::string version;  // JAVA_VERSION of its release file
};

std::string readText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A JDK of this feature version under /usr/lib/jvm with the tools the test runs.
std::optional<Jdk> jdkOf(int feature) {
  std::error_code error;
  for (fs::directory_iterator it("/usr/lib/jvm", error), end; !error && it != end;
       it.increment(error)) {
    std::string release = readText(it->path() / "release");
    std::size_t at = release.find("JAVA_VERSION=\"");
    if (at == std::string::npos) continue;
    std::string version = release.substr(at + 14, release.find('"', at + 14) - at - 14);
    if (std::atoi(version.c_str()) != feature) continue;
    static const char* const kTools[] = {"javac", "jar", "jlink", "jdeps"};
    bool tools = std::all_of(std::begin(kTools), std::end(kTools), [&](const char* tool) {
      return ::access((it->path() / "bin" / tool).c_str(), X_OK) == 0;
    });
    if (tools) return Jdk{fs::canonical(it->path(), error).string(), version};
  }
  return std::nullopt;
}

constexpr char kWindows[] = R"(package probe;

public final class Windows {
  public static void main(String[] args) {
    System.out.println("java.home=" + System.getProperty("java.home"));
    System.out.println("blue=" + new java.awt.Color(1, 2, 3).getBlue());
  }
}
)";

constexpr char kConsole[] = R"(package probe;

public final class Console {
  public static void main(String[] args) {
    System.out.println("java.home=" + System.getProperty("java.home"));
  }
}
)";

class DesktopRuntime : public BlackboxTest, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    std::optional<Jdk> jdk = jdkOf(GetParam());
    if (!jdk) GTEST_SKIP() << "no JDK " << GetParam() << " with javac, jar, jlink and jdeps";
    jdk_ = *jdk;
    ASSERT_NO_FATAL_FAILURE(makeJar("Windows", kWindows));
    ASSERT_NO_FATAL_FAILURE(makeJar("Console", kConsole));
  }

  void runJdkTool(const std::string& tool, std::vector<std::string> arguments) {
    BlackboxTest::runJdkTool(jdk_.home, tool, std::move(arguments));
  }

  // probe/<name>.class in <name>.jar, whose manifest names it.
  void makeJar(const std::string& name, const char* source) {
    std::string file = folder() + "/src/probe/" + name + ".java";
    makeFolders(folder() + "/src/probe");
    writeFile(file, source);
    ASSERT_NO_FATAL_FAILURE(
        runJdkTool("javac", {"--release", "17", "-d", folder() + "/classes-" + name, file}));
    ASSERT_NO_FATAL_FAILURE(
        runJdkTool("jar", {"--create", "--file", jar(name), "--main-class", "probe." + name, "-C",
                           folder() + "/classes-" + name, "."}));
  }
  std::string jar(const std::string& name) const { return folder() + "/" + name + ".jar"; }

  // A runtime of these modules in the user's ~/.jdks, where the runtime search looks.
  std::string linkRuntime(const std::string& name, const std::string& modules) {
    std::string home = this->home() + "/.jdks/" + name;
    runJdkTool("jlink", {"--add-modules", modules, "--strip-debug", "--no-header-files",
                         "--no-man-pages", "--output", home});
    return home;
  }

  ToolRun create(const std::string& name, const std::string& jarName,
                 std::vector<std::string> extra, ToolOptions options) const {
    std::vector<std::string> arguments = {
        "create", "--name", name, "--main-jar", jar(jarName), "--dest", folder() + "/bundles"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    options.home = home();
    options.workingDirectory = folder();
    return runTool(arguments, options);
  }

  // With the machine's runtimes hidden, so that ~/.jdks holds the only ones; this machine is
  // Debian 12 to the install hint.
  RunResult launch(const std::string& name, const std::string& javaHome = "") const {
    writeFile(folder() + "/os-release",
              "NAME=\"Debian GNU/Linux\"\nID=debian\nVERSION_ID=\"12\"\n");
    RunOptions options = this->options();
    options.hideInstalledRuntimes = true;
    options.relaunchMarker = false;
    options.timeLimitSeconds = 120;
    // In the sanitizer build the JVM keeps its own signal handlers, and the leak scan (which
    // crashes on the JVM's threads) is off.
    options.environment = {
        {"ASAN_OPTIONS",
         "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0"}};
    if (!javaHome.empty()) options.environment.push_back({"JAVA_HOME", javaHome});
    return runLauncher(folder() + "/bundles/" + name + ".app/Contents/MacOS/" + name, options);
  }

  std::string needsDesktop(const std::string& name) const {
    std::string info = readText(folder() + "/bundles/" + name + ".app/Contents/Info.plist");
    std::size_t key = info.find("<key>JVMNeedsDesktop</key>");
    if (key == std::string::npos) return "(none)";
    std::size_t value = info.find('<', key + 26);
    return info.substr(value, info.find('>', value) - value + 1);
  }

  Jdk jdk_;
};

// create asks the JDK's jdeps whether the program uses java.desktop; the user's word wins, a
// jlinked runtime tells by its modules, and without any jdeps the answer is yes, with a note.
TEST_P(DesktopRuntime, CreateRecordsWhetherTheProgramShowsWindows) {
  std::string tools = folder() + "/tools";
  makeFolders(tools);
  fs::create_symlink("/usr/bin/strip", tools + "/strip");
  ToolOptions withJdk;
  withJdk.environment = {{"JAVA_HOME", jdk_.home}};
  ToolOptions withoutJdk;
  withoutJdk.environment = {{"PATH", tools}};
  const struct {
    const char* name;
    const char* jar;
    std::vector<std::string> extra;
    ToolOptions options;
    const char* recorded;
    bool noted;
  } rows[] = {
      {"Windows", "Windows", {}, withJdk, "<true/>", false},
      {"Console", "Console", {}, withJdk, "<false/>", false},
      {"UserSaysNo", "Windows", {"--no-needs-desktop"}, withJdk, "<false/>", false},
      {"UserSaysYes", "Console", {"--needs-desktop"}, withJdk, "<true/>", false},
      {"NoJdk", "Console", {}, withoutJdk, "<true/>", true},
      {"Linked", "Windows", {"--jlink", jdk_.home}, withJdk, "<true/>", false},
      {"LinkedConsole", "Console", {"--jlink", jdk_.home}, withJdk, "<false/>", false},
  };
  for (const auto& row : rows) {
    ToolRun made = create(row.name, row.jar, row.extra, row.options);
    ASSERT_EQ(made.exitStatus, 0) << row.name << ": " << made.describe();
    EXPECT_EQ(needsDesktop(row.name), row.recorded) << row.name;
    EXPECT_EQ(made.standardError.find("note: JVMNeedsDesktop is true, as jdeps could not tell") !=
                  std::string::npos,
              row.noted)
        << row.name << ": " << made.standardError;
  }
}

// A program with windows is refused on a headless runtime, with what to install; with a full
// runtime beside it, that one is taken even though JAVA_HOME names the headless one. A console
// program runs on the headless runtime.
TEST_P(DesktopRuntime, AProgramWithWindowsNeverRunsOnAHeadlessRuntime) {
  ToolOptions withJdk;
  withJdk.environment = {{"JAVA_HOME", jdk_.home}};
  ASSERT_EQ(create("Windows", "Windows", {}, withJdk).exitStatus, 0);
  ASSERT_EQ(create("Console", "Console", {}, withJdk).exitStatus, 0);
  ASSERT_EQ(needsDesktop("Windows"), "<true/>");
  std::string headless = linkRuntime("headless", "java.base");
  ASSERT_FALSE(fs::exists(headless + "/lib/libawt_xawt.so"));

  RunResult refused = launch("Windows");
  EXPECT_EQ(refused.exitStatus, 1) << refused.describe();
  EXPECT_EQ(refused.standardOutput, "");
  for (const std::string& line :
       {"  " + headless + ": Java " + jdk_.version +
            ", headless: no X11 toolkit (lib/libawt_xawt.so)",
        std::string("This application shows windows: it needs a Java runtime with the desktop, "
                    "not a headless one."),
        std::string("To install one: sudo apt install openjdk-17-jre")}) {
    EXPECT_NE(std::find(refused.plainErrorLines.begin(), refused.plainErrorLines.end(), line),
              refused.plainErrorLines.end())
        << line << "\n"
        << refused.describe();
  }

  RunResult console = launch("Console");
  ASSERT_EQ(console.exitStatus, 0) << console.describe();
  EXPECT_EQ(reportedItems(console.standardOutput)["java.home"], fs::canonical(headless).string());

  std::string full = linkRuntime("full", "java.base,java.desktop");
  ASSERT_TRUE(fs::exists(full + "/lib/libawt_xawt.so"));
  RunResult windows = launch("Windows", headless);
  ASSERT_EQ(windows.exitStatus, 0) << windows.describe();
  std::map<std::string, std::string> items = reportedItems(windows.standardOutput);
  EXPECT_EQ(items["java.home"], fs::canonical(full).string()) << windows.describe();
  EXPECT_EQ(items["blue"], "3") << windows.describe();
}

INSTANTIATE_TEST_SUITE_P(Java, DesktopRuntime, testing::Values(17, 25),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace blackbox
