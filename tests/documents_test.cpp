// Documents and URLs: opened files reaching main as paths (through a stand-in runtime, and
// through an installed entry's Exec line on the real JDK), and the one running instance on the
// real JDK: later launches handing their arguments to the running application's handler, two
// launches at once, a killed instance, and another user.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/desktop_entry.h"
#include "support/run.h"
#include "support/tool.h"
#include "support/waiting.h"

namespace blackbox {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const char kJdk[] = "/usr/lib/jvm/java-17-openjdk-amd64";
// The JVM runs inside the instrumented launcher in the sanitizer build: its own signal handlers
// stay in charge, and the leak scan, which crashes on the JVM's threads, is off.
const char kJvmAsanOptions[] =
    "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0";

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits until the file holds the text: the program's own output is the signal.
bool awaitText(const std::string& path, const std::string& text, int seconds = 60) {
  return test_support::awaitUntil([&] { return readText(path).find(text) != std::string::npos; },
                                  std::chrono::seconds(seconds), std::chrono::milliseconds(10));
}

Plist documentTypes() {
  return array({dict({{"CFBundleTypeName", "Text"}, {"CFBundleTypeExtensions", array({"txt"})}})});
}

// The stand-in runtime shows the command line exactly.
class OpenedDocuments : public BlackboxTest {};

TEST_F(OpenedDocuments, LocalFileUrisBecomePathsOnlyWhenTheBundleDeclaresDocumentTypes) {
  const std::vector<std::string> arguments = {"file:///tmp/My%20File%25%C3%A9.txt",
                                              "file://localhost/tmp/a",
                                              "file://LocalHost/tmp/b",
                                              "file://host/tmp/a",
                                              "https://example.com/a%20b",
                                              "plain"};
  struct Row {
    const char* name;
    std::optional<std::pair<std::string, Plist>> setting;
    std::vector<std::string> reaching;
  } rows[] = {
      {"WithDocumentTypes",
       std::pair<std::string, Plist>{"CFBundleDocumentTypes", documentTypes()},
       {"/tmp/My File%\xc3\xa9.txt", "/tmp/a", "/tmp/b", "file://host/tmp/a",
        "https://example.com/a%20b", "plain"}},
      {"WithoutAny", std::nullopt, arguments},
      {"UrlTypesOnly",
       std::pair<std::string, Plist>{"CFBundleURLTypes",
                                     array({dict({{"CFBundleURLSchemes", array({"example"})}})})},
       arguments},
      {"EmptyDocumentTypes", std::pair<std::string, Plist>{"CFBundleDocumentTypes", array({})},
       arguments},
  };
  for (const Row& row : rows) {
    Plist info = typicalInfo();
    if (row.setting) info.set(row.setting->first, row.setting->second);
    BundleBuilder bundle = typicalBundle(info, row.name);
    RunOptions options = this->options();
    options.arguments = arguments;
    RunResult result = run(bundle, options);
    ASSERT_EQ(result.exitStatus, 0) << row.name << ": " << result.describe();
    std::vector<StubRecord> calls = result.calls();
    ASSERT_EQ(calls.size(), 1u) << row.name;
    const std::vector<std::string>& argv = calls[0].argv;
    ASSERT_GE(argv.size(), arguments.size());
    EXPECT_EQ(std::vector<std::string>(argv.end() - arguments.size(), argv.end()), row.reaching)
        << row.name;
  }
}

// A bundle on the real JDK 17, its program compiled by that JDK's javac.
class RealJdkBundle : public BlackboxTest {
 protected:
  void SetUp() override {
    if (!fs::exists(std::string(kJdk) + "/bin/javac")) GTEST_SKIP() << kJdk << " has no javac";
    runtimeFolder_ = folder() + "/run";
    makeFolders(runtimeFolder_);
    ::chmod(runtimeFolder_.c_str(), 0700);
  }

  // Compiles the sources (file name, text) into the bundle's jar and links the runtime.
  void buildBundle(const BundleBuilder& bundle,
                   const std::vector<std::pair<std::string, std::string>>& sources) {
    std::vector<std::string> javac = {std::string(kJdk) + "/bin/javac", "-d",
                                      folder() + "/classes"};
    for (const auto& [name, text] : sources) {
      writeFile(folder() + "/src/" + name, text);
      javac.push_back(folder() + "/src/" + name);
    }
    ASSERT_EQ(runJdkTool(javac), 0);
    makeFolders(bundle.javaDirectory());
    ASSERT_EQ(runJdkTool({std::string(kJdk) + "/bin/jar", "--create", "--file",
                          bundle.javaDirectory() + "/app.jar", "-C", folder() + "/classes", "."}),
              0);
    std::string library = bundle.runtimeLibrary("openjdk");
    makeFolders(fs::path(library).parent_path().string());
    fs::create_symlink(std::string(kJdk) + "/lib/libjli.so", library);
  }

  // One of the JDK's tools; its exit status.
  int runJdkTool(const std::vector<std::string>& command) {
    RunOptions options = this->options();
    options.relaunchMarker = false;
    options.arguments.assign(command.begin() + 1, command.end());
    RunResult result = runLauncher(command[0], options);
    EXPECT_EQ(result.exitStatus, 0) << command[0] << ": " << result.describe();
    return result.exitStatus;
  }

  RunOptions jvmOptions() const {
    RunOptions options = this->options();
    options.timeLimitSeconds = 120;
    // UTF-8 file names reach Java as they are.
    options.environment = {{"ASAN_OPTIONS", kJvmAsanOptions},
                           {"LC_ALL", "C.UTF-8"},
                           {"XDG_RUNTIME_DIR", runtimeFolder_}};
    return options;
  }

  std::string runtimeFolder_;
};

// Through the installed entry's Exec line, expanded as a desktop expands it.
TEST_F(RealJdkBundle, AFileWithSpacesAndAUrlReachMainThroughTheEntry) {
  std::string document = folder() + "/My Documents/a file 100% été.txt";
  writeFile(document, "text");
  const std::string url = "https://example.com/a?b=c d";
  for (bool opensUrls : {false, true}) {
    SCOPED_TRACE(opensUrls ? "%U" : "%F");
    std::string parent = opensUrls ? "urls" : "files";
    makeFolders(folder() + "/" + parent);
    BundleBuilder bundle(folder() + "/" + parent, "Example");
    ASSERT_NO_FATAL_FAILURE(buildBundle(
        bundle, {{"example/Main.java",
                  readText(std::string(TEST_SOURCE_DIR) + "/../example/src/example/Main.java")}}));
    Plist info = dict({{"CFBundleName", "Example"},
                       {"CFBundleIdentifier", "com.example." + parent},
                       {"JVMRuntime", "openjdk"},
                       {"JVMMainClassName", "example.Main"},
                       {"CFBundleDocumentTypes", documentTypes()}});
    if (opensUrls) {
      info.set("CFBundleURLTypes", array({dict({{"CFBundleURLSchemes", array({"https"})}})}));
    }
    bundle.writeInfo(info);
    std::string data = folder() + "/data-" + parent;
    ToolOptions tool;
    tool.environment = {{"XDG_DATA_HOME", data}};
    ToolRun installed = blackbox::runTool({"desktop", "--install", bundle.path()}, tool);
    ASSERT_EQ(installed.exitStatus, 0) << installed.describe();
    std::string entry = readText(data + "/applications/com.example." + parent + ".desktop");

    std::vector<std::string> expected = {document};
    std::vector<std::string> exec =
        opensUrls ? execArguments(entryValue(entry, "Exec"), {}, {fileUri(document), url})
                  : execArguments(entryValue(entry, "Exec"), {document}, {});
    if (opensUrls) expected.push_back(url);
    ASSERT_EQ(exec.size(), expected.size() + 1) << entry;
    RunOptions options = jvmOptions();
    options.argv0 = exec[0];
    options.arguments.assign(exec.begin() + 1, exec.end());
    options.relaunchMarker = false;
    options.awaitLeftProcesses = true;
    RunResult result = runLauncher(exec[0], options);
    ASSERT_EQ(result.exitStatus, 0) << result.describe();
    std::map<std::string, std::string> items = reportedItems(result.standardOutput);
    EXPECT_EQ(items["arg.count"], std::to_string(expected.size())) << result.describe();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(items["arg." + std::to_string(i)], expected[i]) << result.describe();
    }
  }
}

// The application of the one-instance tests: main prints its arguments and waits; the handler
// prints each hand-over, throws when asked to, and ends the application when asked to.
const char kOneInstanceProgram[] = R"(package example.one;

public final class Main {
  public static void main(String[] args) throws Exception {
    System.out.println("main " + String.join("|", args));
    System.out.flush();
    if (args.length > 0 && args[0].equals("stranger")) System.exit(3);
    Thread.sleep(Long.MAX_VALUE);
  }

  public static void open(String[] args) {
    if (args.length > 1000) {
      System.out.println("open " + args.length + " arguments, the last " + args[args.length - 1]);
      System.out.flush();
      return;
    }
    Thread thread = Thread.currentThread();
    System.out.println("open " + String.join("|", args) + " in "
        + System.getProperty("HandedWorkingDirectory") + " on " + thread.getName()
        + (thread.isDaemon() ? ", a daemon" : ""));
    System.out.flush();
    if (args.length > 0 && args[0].equals("throw")) throw new IllegalStateException("asked to");
    if (args.length > 0 && args[0].equals("quit")) System.exit(0);
  }
}
)";

class OneInstance : public RealJdkBundle {
 protected:
  void SetUp() override {
    RealJdkBundle::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(buildBundle(bundle_, {{"example/one/Main.java", kOneInstanceProgram}}));
    writeInfo(true);
  }

  void writeInfo(bool withHandler, const std::string& handler = "example.one.Main.open",
                 const std::string& identifier = "com.example.One") {
    Plist info = dict({{"CFBundleName", "One"},
                       {"CFBundleIdentifier", identifier},
                       {"JVMRuntime", "openjdk"},
                       {"JVMMainClassName", "example.one.Main"},
                       {"CFBundleDocumentTypes", documentTypes()},
                       {"LSMultipleInstancesProhibited", boolean(true)}});
    if (withHandler) info.set("JVMOpenHandler", handler);
    bundle_.writeInfo(info);
  }

  // The running instance: started marked, so that its pid is the JVM's process.
  StartedRun startInstance(const std::vector<std::string>& arguments) {
    RunOptions options = jvmOptions();
    options.arguments = arguments;
    return startLauncher(bundle_.executable(), options);
  }

  // A later launch as a user starts it: no marker, from a folder of its own.
  RunResult launchLater(const std::vector<std::string>& arguments,
                        const std::string& directory = "", bool traced = false,
                        int timeLimitSeconds = 120) {
    RunOptions options = jvmOptions();
    options.timeLimitSeconds = timeLimitSeconds;
    options.arguments = arguments;
    if (traced) options.environment.push_back({"TRACE", "1"});
    options.relaunchMarker = false;
    options.awaitLeftProcesses = true;
    if (!directory.empty()) {
      makeFolders(directory);
      options.workingDirectory = directory;
    }
    return runLauncher(bundle_.executable(), options);
  }

  std::string endpoint() const {
    return runtimeFolder_ + "/bundle-launcher/com.example.One.socket";
  }

  BundleBuilder bundle_{folder(), "One"};
};

TEST_F(OneInstance, LaterLaunchesHandTheirArgumentsToTheRunningApplicationInOrder) {
  StartedRun instance = startInstance({"first"});
  ASSERT_TRUE(awaitText(instance.outputPath, "main first\n")) << readText(instance.errorPath);

  std::string elsewhere = folder() + "/somewhere else";
  std::string document = folder() + "/a file 100% été.txt";
  RunResult later = launchLater({fileUri(document), "https://example.com/x?a=b"}, elsewhere, true);
  EXPECT_EQ(later.exitStatus, 0) << later.describe();
  // It ended in the first process image, before any relaunch: its trace holds the hand-over
  // alone (a relaunched image would start with "LD_LIBRARY_PATH = ..."), and no JVM wrote.
  EXPECT_TRUE(later.leftProcesses.empty()) << later.describe();
  EXPECT_EQ(later.logTexts(), std::vector<std::string>{"Handed this launch over to the running "
                                                       "instance of com.example.One"})
      << later.describe();
  EXPECT_TRUE(later.plainErrorLines.empty()) << later.describe();
  EXPECT_EQ(later.standardOutput, "");
  EXPECT_TRUE(awaitText(instance.outputPath, "open " + document + "|https://example.com/x?a=b in " +
                                                 elsewhere + " on JVMOpenHandler, a daemon\n"))
      << readText(instance.outputPath);

  // An exception of the handler is printed, and the application goes on taking launches.
  EXPECT_EQ(launchLater({"throw"}).exitStatus, 0);
  EXPECT_EQ(launchLater({"after"}).exitStatus, 0);
  ASSERT_TRUE(awaitText(instance.outputPath, "open after in "));
  EXPECT_TRUE(awaitText(instance.errorPath,
                        "Exception in thread \"JVMOpenHandler\" java.lang.IllegalStateException: "
                        "asked to\n"))
      << readText(instance.errorPath);
  std::string output = readText(instance.outputPath);
  EXPECT_LT(output.find("open throw "), output.find("open after ")) << output;

  EXPECT_EQ(launchLater({"quit"}).exitStatus, 0);
  RunResult ended = finishLauncher(instance);
  EXPECT_EQ(ended.exitStatus, 0) << ended.describe();
  EXPECT_EQ(ended.standardOutput.find("main ", 1), std::string::npos) << ended.describe();
  // The instance took its endpoint with it.
  EXPECT_FALSE(fs::exists(endpoint()));
}

// inspect shows the one-instance step: while an instance of the bundle runs, the launch would
// hand its arguments over to it and end. The look hands the instance nothing.
TEST_F(OneInstance, InspectSaysWhenTheRunningInstanceWouldTakeTheLaunch) {
  auto inspect = [&](bool asJson) {
    RunOptions options = jvmOptions();
    options.relaunchMarker = false;
    options.arguments = {"inspect", bundle_.path()};
    if (asJson) options.arguments.push_back("--json");
    return runLauncher(APPBUNDLE_BINARY, options);
  };
  RunResult before = inspect(true);
  EXPECT_EQ(before.exitStatus, 0) << before.describe();
  json document = json::parse(before.standardOutput, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << before.describe();
  EXPECT_EQ(document["oneInstance"]["identity"], "com.example.One");
  EXPECT_TRUE(document["oneInstance"]["runningInstance"].is_null());
  EXPECT_EQ(document["handsOff"], true);
  EXPECT_EQ(document["steps"].front(),
            "look for the running instance of com.example.One; none runs now, so this launch "
            "would become it");

  StartedRun instance = startInstance({"first"});
  ASSERT_TRUE(awaitText(instance.outputPath, "main first\n")) << readText(instance.errorPath);
  RunResult during = inspect(true);
  EXPECT_EQ(during.exitStatus, 0) << during.describe();
  document = json::parse(during.standardOutput, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << during.describe();
  EXPECT_EQ(document["oneInstance"]["runningInstance"], "com.example.One");
  EXPECT_EQ(document["handsOff"], false);
  EXPECT_EQ(document["handsOver"], true);
  RunResult text = inspect(false);
  EXPECT_EQ(text.exitStatus, 0) << text.describe();
  EXPECT_NE(text.standardOutput.find("\nOne instance: com.example.One runs; this launch would "
                                     "hand it its arguments and end\n"),
            std::string::npos)
      << text.standardOutput;
  EXPECT_NE(text.standardOutput.find("\n  1. hand this launch over to the running instance of "
                                     "com.example.One, which ends it\n"),
            std::string::npos)
      << text.standardOutput;
  EXPECT_TRUE(text.standardOutput.ends_with(
      "\nThe launcher would hand this launch over to the running instance of com.example.One.\n"))
      << text.standardOutput;

  // The instance had nothing from the looks: the next launch's arguments are the first it has.
  EXPECT_EQ(launchLater({"after"}).exitStatus, 0);
  ASSERT_TRUE(awaitText(instance.outputPath, "open after in ")) << readText(instance.outputPath);
  std::string output = readText(instance.outputPath);
  EXPECT_EQ(output.find("open "), output.find("open after in ")) << output;
  EXPECT_EQ(launchLater({"quit"}).exitStatus, 0);
  RunResult ended = finishLauncher(instance);
  EXPECT_EQ(ended.exitStatus, 0) << ended.describe();
}

TEST_F(OneInstance, WithoutAHandlerALaterLaunchStartsNothingAndSaysSo) {
  writeInfo(false);
  StartedRun instance = startInstance({"first"});
  ASSERT_TRUE(awaitText(instance.outputPath, "main first\n")) << readText(instance.errorPath);
  RunResult later = launchLater({"second"});
  EXPECT_EQ(later.exitStatus, 0) << later.describe();
  EXPECT_TRUE(later.leftProcesses.empty()) << later.describe();
  ASSERT_EQ(later.log.size(), 1u) << later.describe();
  EXPECT_EQ(later.log[0].text,
            "The application com.example.One is already running; it names no JVMOpenHandler, so "
            "this launch's arguments go nowhere");
  ::kill(instance.pid, SIGKILL);
  RunResult ended = finishLauncher(instance);
  EXPECT_EQ(ended.standardOutput, "main first\n");
}

TEST_F(OneInstance, TwoLaunchesAtOnceMakeOneInstance) {
  RunOptions options = jvmOptions();
  options.relaunchMarker = false;
  options.awaitLeftProcesses = true;
  options.arguments = {"a"};
  StartedRun first = startLauncher(bundle_.executable(), options);
  options.arguments = {"b"};
  StartedRun second = startLauncher(bundle_.executable(), options);
  // Whichever became the instance shows the other's arguments.
  auto output = [&] { return readText(first.outputPath) + readText(second.outputPath); };
  test_support::awaitUntil([&] { return output().find("open ") != std::string::npos; },
                           std::chrono::seconds(60), std::chrono::milliseconds(10));
  std::string seen = output();
  bool aRuns = seen.find("main a\n") != std::string::npos;
  EXPECT_NE(seen.find(aRuns ? "open b in " : "open a in "), std::string::npos) << seen;
  EXPECT_EQ(launchLater({"quit"}).exitStatus, 0);
  RunResult one = finishLauncher(first), other = finishLauncher(second);
  EXPECT_EQ(one.exitStatus, 0) << one.describe();
  EXPECT_EQ(other.exitStatus, 0) << other.describe();
  std::string all = one.standardOutput + other.standardOutput;
  EXPECT_EQ(all.find("main "), all.rfind("main ")) << "two instances ran:\n" << all;
}

TEST_F(OneInstance, AKilledInstancesEndpointDoesNotBlockTheNextLaunch) {
  StartedRun killed = startInstance({"first"});
  ASSERT_TRUE(awaitText(killed.outputPath, "main first\n")) << readText(killed.errorPath);
  ::kill(killed.pid, SIGKILL);
  finishLauncher(killed);
  ASSERT_TRUE(fs::exists(endpoint()));
  StartedRun next = startInstance({"next"});
  EXPECT_TRUE(awaitText(next.outputPath, "main next\n")) << readText(next.errorPath);
  EXPECT_EQ(launchLater({"quit"}).exitStatus, 0);
  EXPECT_EQ(finishLauncher(next).exitStatus, 0);
}

// The handler ends the application; a launch right after it, while the instance is ending, is
// never lost: it finds the endpoint unanswered or gone, and becomes the next instance.
TEST_F(OneInstance, ALaunchWhileTheInstanceEndsBecomesTheNextInstance) {
  StartedRun instance = startInstance({"first"});
  ASSERT_TRUE(awaitText(instance.outputPath, "main first\n")) << readText(instance.errorPath);
  EXPECT_EQ(launchLater({"quit"}).exitStatus, 0);
  RunOptions options = jvmOptions();
  options.arguments = {"next"};
  options.relaunchMarker = false;
  StartedRun next = startLauncher(bundle_.executable(), options);
  EXPECT_TRUE(awaitText(next.outputPath, "main next\n")) << readText(next.errorPath);
  EXPECT_EQ(finishLauncher(instance).exitStatus, 0);
  EXPECT_EQ(launchLater({"quit"}).exitStatus, 0);
  finishLauncher(next);
}

// The stranger starts with this user's environment; its own launch may run, but never reaches
// this user's instance.
TEST_F(OneInstance, AnotherUserCannotHandOver) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "needs root and setpriv to run a launch as another user";
  }
  // The bundle and the output files readable by the stranger; the runtime folder is not.
  ::chmod(folder().c_str(), 0755);
  // Where the stranger's own launch kept its endpoint in earlier builds (now its caches folder,
  // which it cannot make here, so that it starts without the rule): this user's runtime folder
  // is not its.
  const std::string strangers = "/tmp/bundle-launcher-65534";
  bool strangersWasThere = fs::exists(strangers);
  StartedRun instance = startInstance({"first"});
  ASSERT_TRUE(awaitText(instance.outputPath, "main first\n")) << readText(instance.errorPath);
  RunOptions options = jvmOptions();
  options.relaunchMarker = false;
  options.arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", bundle_.executable(),
                       "stranger"};
  options.workingDirectory = "/";
  options.awaitLeftProcesses = true;
  RunResult stranger = runLauncher("/usr/bin/setpriv", options);
  // It found no instance of its own user, and became one.
  EXPECT_EQ(stranger.standardOutput, "main stranger\n") << stranger.describe();
  EXPECT_EQ(launchLater({"mine"}).exitStatus, 0);
  ASSERT_TRUE(awaitText(instance.outputPath, "open mine in ")) << readText(instance.outputPath);
  EXPECT_EQ(readText(instance.outputPath).find("stranger"), std::string::npos);
  EXPECT_EQ(launchLater({"quit"}).exitStatus, 0);
  EXPECT_EQ(finishLauncher(instance).exitStatus, 0);
  if (!strangersWasThere) fs::remove_all(strangers);
}

// A handler that is no method of the application, and arguments past what a JNI frame holds:
// the later launch is told whether the handler had them, and fails when it did not.
TEST_F(OneInstance, ALaterLaunchSaysWhetherTheHandlerHadItsArguments) {
  for (const char* handler : {"example.one.Main.nosuch", "nodot"}) {
    SCOPED_TRACE(handler);
    writeInfo(true, handler);
    StartedRun instance = startInstance({"first"});
    ASSERT_TRUE(awaitText(instance.outputPath, "main first\n")) << readText(instance.errorPath);
    RunResult later = launchLater({"second"});
    EXPECT_EQ(later.exitStatus, 1) << later.describe();
    EXPECT_TRUE(later.leftProcesses.empty()) << later.describe();
    std::vector<std::string> lines = later.logTexts();
    lines.insert(lines.end(), later.plainErrorLines.begin(), later.plainErrorLines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "The application allows one running instance, but it cannot be reached: "
                        "the running instance could not call its JVMOpenHandler with this "
                        "launch's arguments (its output says why)"),
              lines.end())
        << later.describe();
    EXPECT_TRUE(awaitText(instance.errorPath, "JVMOpenHandler " + std::string(handler) +
                                                  " is no static method (String[]) of the "
                                                  "application"))
        << readText(instance.errorPath);
    ::kill(instance.pid, SIGKILL);
    finishLauncher(instance);
  }
  writeInfo(true);
  StartedRun instance = startInstance({"first"});
  ASSERT_TRUE(awaitText(instance.outputPath, "main first\n")) << readText(instance.errorPath);
  std::vector<std::string> many(65521, "a");
  many.back() = "z";
  RunResult later = launchLater(many);
  EXPECT_EQ(later.exitStatus, 0) << later.describe();
  EXPECT_TRUE(awaitText(instance.outputPath, "open 65521 arguments, the last z\n"))
      << readText(instance.outputPath) << readText(instance.errorPath);
  EXPECT_EQ(launchLater({"quit"}).exitStatus, 0);
  EXPECT_EQ(finishLauncher(instance).exitStatus, 0);
}

// Connections that send nothing keep no later launch waiting: it is answered in its own time.
TEST_F(OneInstance, IdleConnectionsHoldUpNoLaterLaunch) {
  StartedRun instance = startInstance({"first"});
  ASSERT_TRUE(awaitText(instance.outputPath, "main first\n")) << readText(instance.errorPath);
  std::vector<int> idle;
  for (int i = 0; i < 3; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, endpoint().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    idle.push_back(fd);
  }
  // Far below the 30 s that three idle connections took, one after another.
  RunResult later = launchLater({"after idle ones"}, "", false, 8);
  EXPECT_FALSE(later.timedOut) << later.describe();
  EXPECT_EQ(later.exitStatus, 0) << later.describe();
  EXPECT_TRUE(awaitText(instance.outputPath, "open after idle ones in "));
  for (int fd : idle) ::close(fd);
  EXPECT_EQ(launchLater({"quit"}).exitStatus, 0);
  EXPECT_EQ(finishLauncher(instance).exitStatus, 0);
}

// A hundred later launches at once, more than the instance reads at a time: each is handed over
// and answered, and the handler has every one.
TEST_F(OneInstance, AHundredLaterLaunchesAtOnceAreEachHandedOver) {
  StartedRun instance = startInstance({"first"});
  ASSERT_TRUE(awaitText(instance.outputPath, "main first\n")) << readText(instance.errorPath);
  std::vector<StartedRun> later;
  for (int i = 0; i < 100; ++i) {
    RunOptions options = jvmOptions();
    options.arguments = {"launch-" + std::to_string(i)};
    options.relaunchMarker = false;
    later.push_back(startLauncher(bundle_.executable(), options));
  }
  for (StartedRun& run : later) {
    RunResult result = finishLauncher(run);
    EXPECT_EQ(result.exitStatus, 0) << result.describe();
  }
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(awaitText(instance.outputPath, "open launch-" + std::to_string(i) + " in "))
        << i << "\n"
        << readText(instance.outputPath);
  }
  EXPECT_EQ(launchLater({"quit"}).exitStatus, 0);
  EXPECT_EQ(finishLauncher(instance).exitStatus, 0);
}

// A 64-character identifier below a long runtime folder: the endpoint takes a digest name that
// fits a socket address, and later launches find it.
TEST_F(OneInstance, ALongIdentifierBelowALongRuntimeFolderKeepsTheRule) {
  const std::string identifier = "com.example." + std::string(52, 'l');
  writeInfo(true, "example.one.Main.open", identifier);
  runtimeFolder_ = folder() + "/" + std::string(43, 'r');
  makeFolders(runtimeFolder_);
  ::chmod(runtimeFolder_.c_str(), 0700);
  StartedRun instance = startInstance({"first"});
  ASSERT_TRUE(awaitText(instance.outputPath, "main first\n")) << readText(instance.errorPath);
  RunResult later = launchLater({"second"});
  EXPECT_EQ(later.exitStatus, 0) << later.describe();
  EXPECT_TRUE(awaitText(instance.outputPath, "open second in ")) << readText(instance.outputPath);
  std::vector<std::string> sockets;
  for (const auto& item : fs::directory_iterator(runtimeFolder_ + "/bundle-launcher")) {
    std::string name = item.path().filename().string();
    if (name.ends_with(".socket")) sockets.push_back(name);
  }
  ASSERT_EQ(sockets.size(), 1u);
  EXPECT_TRUE(sockets[0].starts_with("id-")) << sockets[0];
  EXPECT_EQ(launchLater({"quit"}).exitStatus, 0);
  EXPECT_EQ(finishLauncher(instance).exitStatus, 0);
}

// Without XDG_RUNTIME_DIR, another user who made the old shared folder (/tmp) first, or the
// user's caches folder, stops no launch: the endpoint lies in the user's own caches folder, or
// the application starts without the rule and says so.
TEST_F(OneInstance, AFolderAnotherUserMadeFirstStopsNoLaunch) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "needs root and setpriv to run a launch as another user";
  }
  // The launching user and the one who came first, neither of them a user of the machine.
  const int user = 65533, other = 65534;
  ::chmod(folder().c_str(), 0755);
  const std::string early = "/tmp/bundle-launcher-" + std::to_string(user);
  fs::remove_all(early);
  ASSERT_EQ(::mkdir(early.c_str(), 0700), 0);
  ASSERT_EQ(::chown(early.c_str(), other, other), 0);
  const std::string userHome = folder() + "/user-home";
  const std::string othersCaches = folder() + "/others-caches";
  makeFolders(userHome);
  makeFolders(othersCaches);
  ASSERT_EQ(::chown(userHome.c_str(), user, user), 0);
  ASSERT_EQ(::chown(othersCaches.c_str(), other, other), 0);
  const struct {
    const char* name;
    std::string caches;  // empty: the user's own, below the home folder
    std::vector<std::string> log;
  } rows[] = {
      {"OwnCaches", "", {}},
      {"CachesOfAnother",
       othersCaches,
       {"The application allows one running instance, but " + othersCaches +
        ": not a folder that only this user can change; it starts without that rule"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RunOptions options = jvmOptions();
    options.home = userHome;
    options.environment.push_back({"XDG_RUNTIME_DIR", ""});
    if (!row.caches.empty()) options.environment.push_back({"XDG_CACHE_HOME", row.caches});
    options.relaunchMarker = false;
    options.arguments = {"--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                         "--clear-groups", bundle_.executable(), "stranger"};
    options.workingDirectory = "/";
    options.awaitLeftProcesses = true;
    RunResult run = runLauncher("/usr/bin/setpriv", options);
    // The application ran: it ends with its own status.
    EXPECT_EQ(run.exitStatus, 3) << run.describe();
    EXPECT_EQ(run.standardOutput, "main stranger\n") << run.describe();
    EXPECT_EQ(run.logTexts(), row.log) << run.describe();
  }
  EXPECT_TRUE(fs::is_directory(userHome + "/.cache/bundle-launcher"));
  fs::remove_all(early);
}

// Without the key: no endpoint and no thread; the runtime gets no socket.
TEST_F(OpenedDocuments, WithoutTheKeyTheLaunchMakesNoEndpoint) {
  std::string runtime = folder() + "/run";
  makeFolders(runtime);
  ::chmod(runtime.c_str(), 0700);
  for (bool key : {false, true}) {
    Plist info = typicalInfo();
    if (key) info.set("LSMultipleInstancesProhibited", boolean(true));
    BundleBuilder bundle = typicalBundle(info, key ? "with" : "without");
    RunOptions options = this->options();
    options.environment = {{"XDG_RUNTIME_DIR", runtime}};
    RunResult result = run(bundle, options);
    ASSERT_EQ(result.exitStatus, 0) << result.describe();
    std::vector<StubRecord> calls = result.calls();
    ASSERT_EQ(calls.size(), 1u);
    bool socket = false;
    for (const std::string& descriptor : calls[0].descriptors) {
      socket = socket || descriptor.find("socket:") != std::string::npos;
    }
    EXPECT_EQ(socket, key) << ::testing::PrintToString(calls[0].descriptors);
    EXPECT_EQ(fs::exists(runtime + "/bundle-launcher"), key);
  }
}

}  // namespace
}  // namespace blackbox
