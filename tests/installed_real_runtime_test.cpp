// End to end on this machine's own runtimes: a bundle without JVMRuntime runs the example program
// on the runtime that the search of installed runtimes chooses, relaunch included.

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/bundle.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;
using blackbox::dict;

struct Installed {
  std::string home;  // links resolved
  int major = 0;
};

// JAVA_VERSION's leading number ("17.0.15" is 17, "1.8.0_402" is 8).
int majorOf(const std::string& version) {
  if (version.starts_with("1.")) return std::atoi(version.c_str() + 2);
  return std::atoi(version.c_str());
}

std::optional<Installed> runtimeAt(const fs::path& home) {
  std::error_code error;
  if (!fs::exists(home / "lib/libjli.so", error)) return std::nullopt;
  std::ifstream release(home / "release");
  for (std::string line; std::getline(release, line);) {
    if (line.starts_with("JAVA_VERSION=\"")) {
      return Installed{fs::canonical(home, error).string(), majorOf(line.substr(14))};
    }
  }
  return std::nullopt;
}

// The runtime of /usr/bin/java, which the runner's PATH finds first.
std::optional<Installed> defaultRuntime() {
  std::error_code error;
  fs::path java = fs::canonical("/usr/bin/java", error);
  if (error || java.parent_path().filename() != "bin") return std::nullopt;
  return runtimeAt(java.parent_path().parent_path());
}

// The installed runtime of the highest major version, the one "21" should get when the default
// java is older.
std::optional<Installed> highestRuntime() {
  std::optional<Installed> best;
  std::error_code error;
  for (fs::directory_iterator it("/usr/lib/jvm", error), end; !error && it != end;
       it.increment(error)) {
    std::optional<Installed> runtime = runtimeAt(it->path());
    if (runtime && (!best || runtime->major > best->major)) best = runtime;
  }
  return best;
}

class InstalledRealRuntime : public blackbox::BlackboxTest {
 protected:
  void SetUp() override {
    std::optional<Installed> runtime = defaultRuntime();
    if (!runtime) GTEST_SKIP() << "no default java with a release file and lib/libjli.so";
    default_ = *runtime;
    if (access((default_.home + "/bin/javac").c_str(), X_OK) != 0) {
      GTEST_SKIP() << default_.home << " has no javac";
    }
  }

  void runTool(const std::string& path, std::vector<std::string> arguments) {
    blackbox::RunOptions options = this->options();
    options.relaunchMarker = false;
    options.timeLimitSeconds = 120;
    options.arguments = std::move(arguments);
    blackbox::RunResult run = blackbox::runLauncher(path, options);
    ASSERT_EQ(run.exitStatus, 0) << path << ": " << run.describe();
  }

  blackbox::RunResult launch(const std::string& version) {
    blackbox::BundleBuilder bundle(folder(), "Example " + version);
    blackbox::makeFolders(bundle.javaDirectory());
    std::error_code error;
    fs::copy_file(folder() + "/example.jar", bundle.javaDirectory() + "/example.jar", error);
    bundle.writeInfo(dict({{"CFBundleName", "Example"},
                           {"JVMMainClassName", "example.Main"},
                           {"JVMVersion", version}}));
    blackbox::RunOptions options = this->options();
    options.timeLimitSeconds = 120;
    options.relaunchMarker = false;
    // As for the other runs of a real JVM in the sanitizer build: its own signal handlers, and no
    // leak scan over its threads.
    options.environment = {
        {"ASAN_OPTIONS",
         "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0"}};
    return run(bundle, options);
  }

  Installed default_;
};

TEST_F(InstalledRealRuntime, ChoosesTheDefaultJavaTheHighestOrNone) {
  ASSERT_NO_FATAL_FAILURE(
      runTool(default_.home + "/bin/javac",
              {"-d", folder() + "/classes",
               std::string(TEST_SOURCE_DIR) + "/../example/src/example/Main.java"}));
  ASSERT_NO_FATAL_FAILURE(runTool(
      default_.home + "/bin/jar",
      {"--create", "--file", folder() + "/example.jar", "-C", folder() + "/classes", "example"}));

  // The default java when it qualifies.
  blackbox::RunResult run = launch("1.8+");
  ASSERT_TRUE(run.standardOutput.ends_with("\nexample: done\n")) << run.describe();
  EXPECT_EQ(blackbox::reportedItems(run.standardOutput)["java.home"], default_.home)
      << run.describe();

  // Otherwise the highest that qualifies.
  std::optional<Installed> highest = highestRuntime();
  if (highest && highest->major >= 21 && default_.major < 21) {
    run = launch("21");
    ASSERT_TRUE(run.standardOutput.ends_with("\nexample: done\n")) << run.describe();
    EXPECT_EQ(blackbox::reportedItems(run.standardOutput)["java.home"], highest->home)
        << run.describe();
  } else {
    std::cout << "[ note ] no runtime of Java 21 or later beside an older default java: "
                 "the choice of the highest is not run\n";
  }

  // None: the reason, then what was found.
  run = launch("99");
  EXPECT_EQ(run.exitStatus, 1) << run.describe();
  ASSERT_GE(run.plainErrorLines.size(), 4u) << run.describe();
  EXPECT_EQ(run.plainErrorLines[0],
            "This application needs Java 99 or later, which could not be found.");
  EXPECT_EQ(run.plainErrorLines[1], "Java runtimes found on this computer:");
  EXPECT_TRUE(run.plainErrorLines[2].starts_with("  /usr/lib/jvm/")) << run.describe();
  EXPECT_TRUE(run.plainErrorLines[2].ends_with(", too old")) << run.describe();
  EXPECT_EQ(run.plainErrorLines[run.plainErrorLines.size() - 2],
            "Asked for: Java 99 or later (JVMVersion \"99\")");
}

}  // namespace
