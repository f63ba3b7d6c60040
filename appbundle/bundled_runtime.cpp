#include "appbundle/bundled_runtime.h"

#include <algorithm>

#include "appbundle/tool.h"
#include "base/strings.h"
#include "discovery/major_version.h"
#include "discovery/release_file.h"
#include "discovery/runtime_layout.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/file_tree.h"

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

void addOnce(std::vector<std::string>& modules, const std::string& module) {
  if (std::find(modules.begin(), modules.end(), module) == modules.end()) {
    modules.push_back(module);
  }
}

std::vector<std::string> splitAt(const std::string& list, const char* separators) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find_first_of(separators, at);
    if (end == std::string::npos) end = list.size();
    std::string part = base::trimmingWhitespaceAndNewlines(list.substr(at, end - at));
    if (!part.empty()) parts.push_back(part);
    at = end + 1;
  }
  return parts;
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

const std::vector<ServiceModule> kServiceModules = {
    {"jdk.crypto.ec", nullptr},   {"jdk.localedata", nullptr},
    {"jdk.charsets", nullptr},    {"jdk.crypto.cryptoki", nullptr},
    {"jdk.zipfs", nullptr},       {"jdk.net", nullptr},
    {"jdk.unsupported", nullptr}, {"jdk.accessibility", "java.desktop"},
};

std::vector<std::string> imageModules(const std::string& home) {
  static const platform::FileSystem files;
  std::optional<discovery::ReleaseEntries> release = discovery::readReleaseFile(files, home);
  if (!release) return {};
  return splitAt(discovery::releaseValue(*release, "MODULES").value_or(""), " ");
}

std::vector<std::string> availableModules(const RuntimeHome& jdk) {
  std::vector<std::string> modules;
  for (const std::string& name :
       platform::contentsOfDirectory(jdk.home + "/jmods").value_or(std::vector<std::string>{})) {
    if (base::hasSuffix(name, ".jmod")) modules.push_back(name.substr(0, name.size() - 5));
  }
  if (modules.empty()) modules = imageModules(jdk.home);
  std::sort(modules.begin(), modules.end());
  return modules;
}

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
  std::vector<std::string> modules = splitAt(base::trimmingWhitespaceAndNewlines(run.output), ",");
  if (modules.empty()) modules.push_back("java.base");
  return modules;
}

std::vector<std::string> linkRuntimeImage(const RuntimeHome& jdk, const JlinkRequest& request,
                                          const std::string& destinationHome) {
  std::string jlink = tool(jdk, "jlink");
  std::vector<std::string> arguments;
  if (request.allModules) {
    arguments = {"--module-path", jdk.home + "/jmods", "--add-modules", "ALL-MODULE-PATH"};
  } else {
    std::vector<std::string> modules = request.jars.empty() ? std::vector<std::string>{"java.base"}
                                                            : requiredModules(jdk, request.jars);
    for (const std::string& module : request.extraModules) addOnce(modules, module);
    std::vector<std::string> available = availableModules(jdk);
    for (const ServiceModule& module : kServiceModules) {
      bool serves = module.servesOnly == nullptr ||
                    std::find(modules.begin(), modules.end(), module.servesOnly) != modules.end();
      if (serves && std::binary_search(available.begin(), available.end(), module.name)) {
        addOnce(modules, module.name);
      }
    }
    std::string list;
    for (const std::string& module : modules) list += (list.empty() ? "" : ",") + module;
    arguments = {"--add-modules", list};
    if (!request.modulePath.empty()) {
      // The JDK's jmods first, where it has them; without, jlink links from its run-time image.
      std::string path;
      if (platform::fileKind(jdk.home + "/jmods").isDirectory) path = jdk.home + "/jmods";
      for (const std::string& entry : request.modulePath) path += (path.empty() ? "" : ":") + entry;
      arguments.insert(arguments.begin(), {"--module-path", path});
    }
  }
  if (request.options.empty()) {
    // The base class-data archive stays (--generate-cds-archive): start-up and the JVM's own
    // start-up caches need it. bin/java stays as well.
    arguments.insert(arguments.end(), {"--strip-debug", "--no-header-files", "--no-man-pages",
                                       "--generate-cds-archive"});
  } else {
    arguments.insert(arguments.end(), request.options.begin(), request.options.end());
  }
  arguments.insert(arguments.end(), {"--output", destinationHome});

  platform::makeFolders(destinationHome.substr(0, destinationHome.rfind('/')));
  runJdkTool("jlink", jlink, arguments);
  RuntimeHome made = examineRuntimeHome("jlink's image", destinationHome);
  linkLibrary(destinationHome, "../../" + made.library);
  return imageModules(destinationHome);
}

void linkInstalledRuntime(const RuntimeHome& runtime, const std::string& destinationHome) {
  linkLibrary(destinationHome,
              platform::resolvedPath(runtime.home).value_or(runtime.home) + "/" + runtime.library);
}

}  // namespace appbundle
