#include "appbundle/bundled_runtime.h"

#include <algorithm>

#include "appbundle/tool.h"
#include "discovery/release_file.h"
#include "discovery/runtime_layout.h"
#include "discovery/runtime_search.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/file_tree.h"
#include "platform/strings.h"

namespace appbundle {
namespace {

// The launcher's library inside Contents/Home.
constexpr const char* kLinkInHome = "lib/jli/libjli.dylib";

[[noreturn]] void fail(const std::string& reason) {
  throw platform::Exception("CreateError", reason);
}

bool isRegularFile(const std::string& path) {
  platform::FileKind kind = platform::fileKind(path);
  return kind.exists && !kind.isDirectory;
}

void linkLibrary(const std::string& destinationHome, const std::string& target) {
  platform::makeFolders(destinationHome + "/lib/jli");
  platform::makeSymbolicLink(target, destinationHome + "/" + kLinkInHome);
}

std::string tool(const RuntimeHome& jdk, const std::string& name) {
  std::string path = jdk.home + "/bin/" + name;
  if (!isRegularFile(path)) fail("--jlink " + jdk.home + ": no bin/" + name + " (a JDK is needed)");
  return path;
}

// Runs the JDK's tool to its end; raises the platform exception with its own message when it
// fails, or with why it was stopped.
platform::SubprocessResult runJdkTool(const std::string& name, const std::string& path,
                                      const std::vector<std::string>& arguments) {
  platform::SubprocessResult run = runHelper(path, arguments, true);
  if (std::optional<std::string> stopped = helperFailure(name, run)) fail(*stopped);
  if (run.exitStatus != 0) fail(name + " failed: " + helperMessage(run));
  return run;
}

}  // namespace

RuntimeHome examineRuntimeHome(const std::string& option, const std::string& home) {
  std::string input = option + " " + home;
  platform::FileKind kind = platform::fileKind(home);
  if (!kind.exists) fail(input + ": no such folder");
  if (!kind.isDirectory) fail(input + ": not a folder");
  if (!platform::isReadableFile(home)) fail(input + ": cannot be read");
  static const platform::FileSystem files;
  std::optional<discovery::ReleaseEntries> release = discovery::readReleaseFile(files, home);
  if (!release) fail(input + ": no release file (not a Java runtime image)");
  std::optional<std::string> version = discovery::releaseValue(*release, "JAVA_VERSION");
  if (!version) fail(input + ": its release file names no JAVA_VERSION");
  for (const std::string& layout : discovery::launcherLibraryLayouts()) {
    if (isRegularFile(home + "/" + layout)) {
      return RuntimeHome{home, *version, discovery::extractMajorVersion(version), layout};
    }
  }
  fail(input + ": no launcher library (lib/libjli.so)");
}

std::string bundledRuntimeHome(const std::string& plugIns) {
  return plugIns + "/" + kBundledRuntimeName + "/Contents/Home";
}

void copyRuntimeImage(const RuntimeHome& runtime, const std::string& destinationHome) {
  platform::makeFolders(destinationHome.substr(0, destinationHome.rfind('/')));
  platform::copyTree(runtime.home, destinationHome);
  if (!platform::itemExists(destinationHome + "/" + kLinkInHome)) {
    // From Contents/Home/lib/jli, two folders up is Contents/Home.
    linkLibrary(destinationHome, "../../" + runtime.library);
  }
}

std::vector<std::string> requiredModules(const RuntimeHome& jdk,
                                         const std::vector<std::string>& jars) {
  std::vector<std::string> arguments = {"--print-module-deps", "--ignore-missing-deps",
                                        "--multi-release", std::to_string(jdk.feature)};
  arguments.insert(arguments.end(), jars.begin(), jars.end());
  platform::SubprocessResult run = runJdkTool("jdeps", tool(jdk, "jdeps"), arguments);
  std::string list = platform::trimmingWhitespaceAndNewlines(run.output);
  std::vector<std::string> modules;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    std::string module = platform::trimmingWhitespaceAndNewlines(list.substr(at, comma - at));
    if (!module.empty()) modules.push_back(module);
    at = comma + 1;
  }
  if (modules.empty()) modules.push_back("java.base");
  return modules;
}

void linkRuntimeImage(const RuntimeHome& jdk, const std::vector<std::string>& jars,
                      const std::vector<std::string>& extraModules,
                      const std::string& destinationHome) {
  std::string jlink = tool(jdk, "jlink");
  std::vector<std::string> modules =
      jars.empty() ? std::vector<std::string>{"java.base"} : requiredModules(jdk, jars);
  for (const std::string& module : extraModules) {
    if (std::find(modules.begin(), modules.end(), module) == modules.end()) {
      modules.push_back(module);
    }
  }
  std::string list;
  for (const std::string& module : modules) list += (list.empty() ? "" : ",") + module;

  platform::makeFolders(destinationHome.substr(0, destinationHome.rfind('/')));
  // The base class-data archive stays (--generate-cds-archive): start-up and the JVM's own
  // start-up caches need it. bin/java stays as well.
  runJdkTool("jlink", jlink,
             {"--add-modules", list, "--strip-debug", "--no-header-files", "--no-man-pages",
              "--generate-cds-archive", "--output", destinationHome});
  RuntimeHome made = examineRuntimeHome("jlink's image", destinationHome);
  linkLibrary(destinationHome, "../../" + made.library);
}

void linkInstalledRuntime(const RuntimeHome& runtime, const std::string& destinationHome) {
  linkLibrary(destinationHome,
              platform::resolvedPath(runtime.home).value_or(runtime.home) + "/" + runtime.library);
}

}  // namespace appbundle
