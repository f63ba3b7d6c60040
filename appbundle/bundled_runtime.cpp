/*
 * Examines Java homes, asks the JDK's jdeps which modules some jars need, and puts a runtime into
 * a bundle by copying an image, running jlink or linking to an installed one. examineRuntimeHome
 * comes first: the RuntimeHome it returns carries the feature version that jdeps is given and the
 * library path that the links are built from. linkRuntimeImage joins the parts, from the module
 * list through jlink to an examination of the image made. Failures are raised as exceptions, and
 * what is already at the destination is left for the caller to remove.
 */
#include "appbundle/bundled_runtime.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "appbundle/jdk_tool_output.h"
#include "appbundle/tool.h"
#include "base/exception.h"
#include "base/strings.h"
#include "discovery/major_version.h"
#include "discovery/release_file.h"
#include "discovery/runtime_layout.h"
#include "formats/jar_file.h"
#include "platform/file_system.h"
#include "platform/file_tree.h"

namespace appbundle {
namespace {

// The launcher's library inside Contents/Home.
constexpr const char* kLinkInHome = "lib/jli/libjli.dylib";

[[noreturn]] void fail(const std::string& reason) {
  throw base::Exception(base::FailureKind::Create, reason);
}

bool isRegularFile(const std::string& path) {
  platform::FileStatus kind = platform::fileStatus(path);
  return kind.exists() && !kind.isFolder();
}

// The target is stored in the link as given. A relative one is therefore read from lib/jli, where
// the link lies, and not from the working folder.
void linkLibrary(const std::string& destinationHome, const std::string& target) {
  platform::makeFolders(destinationHome + "/lib/jli");
  platform::makeSymbolicLink(target, destinationHome + "/" + kLinkInHome);
}

// Looks for the program before it is run, so that a plain runtime given in place of a JDK gets a
// message that says so.
std::string tool(const RuntimeHome& jdk, const std::string& name) {
  std::string path = jdk.home + "/bin/" + name;
  if (!isRegularFile(path)) fail("--jlink " + jdk.home + ": no bin/" + name + " (a JDK is needed)");
  return path;
}

// Keeps the order of first appearance, which a set would lose; the lists are short enough for a
// linear search.
void addOnce(std::vector<std::string>& modules, const std::string& module) {
  if (std::find(modules.begin(), modules.end(), module) == modules.end()) {
    modules.push_back(module);
  }
}

// Empty parts are dropped, so "a  b" split at spaces gives "a" and "b", and an empty list gives
// nothing. After the last part `at` is one past the size, which ends the loop.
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

// The files of the modules by name, for a failure that names one.
using ModuleFiles = std::map<std::string, std::string>;

// A failure of the tool in one line, with the jar of the module it names as requiring.
std::string failureLine(const platform::SubprocessResult& run, const ModuleFiles& files) {
  std::string line = oneLineFailure(helperMessage(run));
  // Where the message names no module of the map, the lookup finds nothing and the line stays as
  // it is.
  auto file = files.find(requiringModuleOf(line));
  if (file != files.end()) line += " (" + file->second + ")";
  return line;
}

// Runs the JDK's tool to its end; raises the platform exception with its failure in one line
// when it fails, or with why it was stopped.
platform::SubprocessResult runJdkTool(const std::string& name, const std::string& path,
                                      const std::vector<std::string>& arguments,
                                      const ModuleFiles& files = {}) {
  platform::SubprocessResult run = runHelper(path, arguments, true);
  if (base::Result<void> ran = helperRan(name, run); !ran) fail(ran.failure().reason);
  if (run.exitStatus != 0) fail(name + " failed: " + failureLine(run, files));
  return run;
}

// The jars as jdeps reads them: a modular jar as a copy without its descriptor, in a folder of
// its own that goes when the reading is done.
class ClassPathCopies {
 public:
  explicit ClassPathCopies(const std::vector<std::string>& jars) {
    for (const std::string& jar : jars) {
      base::Result<formats::JarFile> read = formats::readJarFile(jar);
      // A class folder, or a jar that cannot be read, is passed on under its own path, and jdeps
      // judges it.
      if (!read || !formats::isModularJar(*read)) {
        jars_.push_back(jar);
        continue;
      }
      // The folder is made at the first modular jar. While `folder_` is empty there is nothing to
      // remove, and the destructor relies on that.
      if (folder_.empty()) {
        std::error_code ignored;
        std::string temporary = std::filesystem::temp_directory_path(ignored).string();
        folder_ = platform::makeFolderBeside((temporary.empty() ? "/tmp" : temporary) +
                                             "/appbundle-jdeps");
      }
      // The index gives each copy a folder of its own, so two jars of the same file name do not
      // collide: a modular jar in third place becomes "2/name.jar". The order of the class path is
      // kept as well.
      std::string copy = folder_ + "/" + std::to_string(jars_.size());
      platform::makeFolders(copy);
      copy += "/" + base::lastPathComponent(jar);
      platform::copyFile(jar, copy);
      // Changes the copy; the jar that was given stays untouched.
      formats::dropModuleDescriptors(copy);
      originals_[copy] = jar;
      jars_.push_back(copy);
    }
  }
  ~ClassPathCopies() {
    if (!folder_.empty()) platform::removeItem(folder_);
  }
  ClassPathCopies(const ClassPathCopies&) = delete;
  ClassPathCopies& operator=(const ClassPathCopies&) = delete;

  const std::vector<std::string>& jars() const { return jars_; }
  // The text with the copies' paths given as the jars they copy.
  std::string original(std::string text) const {
    // jdeps knows the copies by their temporary paths, which mean nothing to the user and are gone
    // by the time the message is read.
    for (const auto& [copy, jar] : originals_) text = base::replacingOccurrences(text, copy, jar);
    return text;
  }

 private:
  std::string folder_;
  std::vector<std::string> jars_;
  std::map<std::string, std::string> originals_;
};

// One line for the classes that jdeps found missing.
std::string missingNote(const std::vector<std::string>& missing) {
  // At most this many names are written out: of seven missing classes, five are named, followed by
  // "and 2 more".
  constexpr std::size_t kNamed = 5;
  std::string names;
  for (std::size_t i = 0; i < missing.size() && i < kNamed; ++i) {
    names += (i == 0 ? "" : ", ") + missing[i];
  }
  if (missing.size() > kNamed) names += " and " + std::to_string(missing.size() - kNamed) + " more";
  return "jdeps found " + std::to_string(missing.size()) + " class" +
         (missing.size() == 1 ? "" : "es") +
         " that the jars use but none holds, left out as java leaves them until they are used "
         "(--ignore-missing-deps): " +
         names;
}

}  // namespace

// linkRuntimeImage goes through these after the modules found and asked for, so jdk.accessibility
// is tested against a list that already holds java.desktop if anything brought it in.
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
  // Without a MODULES entry the empty text splits into an empty list, the same answer as for a
  // missing release file.
  return splitAt(discovery::releaseValue(*release, "MODULES").value_or(""), " ");
}

std::vector<std::string> availableModules(const RuntimeHome& jdk) {
  std::vector<std::string> modules;
  for (const std::string& name :
       platform::contentsOfDirectory(jdk.home + "/jmods").value_or(std::vector<std::string>{})) {
    // The 5 is the length of ".jmod": "java.base.jmod" gives "java.base".
    if (base::hasSuffix(name, ".jmod")) modules.push_back(name.substr(0, name.size() - 5));
  }
  // Some JDKs come without a jmods folder; it then counts as empty, and the release file answers
  // instead.
  if (modules.empty()) modules = imageModules(jdk.home);
  // linkRuntimeImage searches this list with std::binary_search, which needs it sorted.
  std::sort(modules.begin(), modules.end());
  return modules;
}

RuntimeHome examineRuntimeHome(const std::string& option, const std::string& home) {
  std::string input = option + " " + home;
  platform::FileStatus kind = platform::fileStatus(home);
  if (!kind.exists()) fail(input + ": no such folder");
  if (!kind.isFolder()) fail(input + ": not a folder");
  if (!platform::isReadableFile(home)) fail(input + ": cannot be read");
  static const platform::FileSystem files;
  std::optional<discovery::ReleaseEntries> release = discovery::readReleaseFile(files, home);
  if (!release) fail(input + ": no release file (not a Java runtime image)");
  std::optional<std::string> version = discovery::releaseValue(*release, "JAVA_VERSION");
  if (!version) fail(input + ": its release file names no JAVA_VERSION");
  // The first layout with a file behind it wins. It is kept relative to the home, because the
  // links put it after "../../" or after an absolute home.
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
  // An image that already has a library at this path keeps it. For the others a library
  // "lib/libjli.so" gives the target "../../lib/libjli.so", which stays right when the bundle is
  // moved.
  if (!platform::itemExists(destinationHome + "/" + kLinkInHome)) {
    // From Contents/Home/lib/jli, two folders up is Contents/Home.
    linkLibrary(destinationHome, "../../" + runtime.library);
  }
}

std::vector<std::string> requiredModules(const RuntimeHome& jdk,
                                         const std::vector<std::string>& jars,
                                         std::vector<std::string>* notes) {
  // Found before the jars are copied, so a home without jdeps fails before that work is done.
  std::string jdeps = tool(jdk, "jdeps");
  // Must outlive both runs of jdeps, since its destructor removes the copies that the arguments
  // name; the failure messages need it too.
  ClassPathCopies copies(jars);
  std::vector<std::string> arguments = {"--print-module-deps", "--multi-release",
                                        std::to_string(jdk.feature)};
  arguments.insert(arguments.end(), copies.jars().begin(), copies.jars().end());
  platform::SubprocessResult run = runHelper(jdeps, arguments, true);
  if (base::Result<void> ran = helperRan("jdeps", run); !ran) fail(ran.failure().reason);
  if (run.exitStatus != 0) {
    // A non-zero exit has two meanings here. If the output names missing classes, a second run
    // that ignores them can still succeed; if it names none, the failure is final.
    std::vector<std::string> missing = missingClassesOf(run.output + "\n" + run.error);
    if (missing.empty()) fail("jdeps failed: " + copies.original(failureLine(run, {})));
    if (notes != nullptr) notes->push_back(missingNote(missing));
    // Goes in right after --print-module-deps, so that --multi-release and its value stay next to
    // each other.
    arguments.insert(arguments.begin() + 1, "--ignore-missing-deps");
    run = runHelper(jdeps, arguments, true);
    if (base::Result<void> ran = helperRan("jdeps", run); !ran) fail(ran.failure().reason);
    if (run.exitStatus != 0) fail("jdeps failed: " + copies.original(failureLine(run, {})));
  }
  std::vector<std::string> modules = moduleListOf(run.output);
  // jlink needs at least one module to start from, and java.base is in every Java runtime.
  if (modules.empty()) modules.push_back("java.base");
  return modules;
}

// Makes one run and has no second try: a non-zero exit is a failure here, whatever its cause.
std::vector<std::string> usedModules(const RuntimeHome& jdk, const std::vector<std::string>& jars) {
  ClassPathCopies copies(jars);
  std::vector<std::string> arguments = {"-s", "--multi-release", std::to_string(jdk.feature)};
  arguments.insert(arguments.end(), copies.jars().begin(), copies.jars().end());
  platform::SubprocessResult run = runHelper(tool(jdk, "jdeps"), arguments, true);
  if (base::Result<void> ran = helperRan("jdeps", run); !ran) fail(ran.failure().reason);
  if (run.exitStatus != 0) fail("jdeps failed: " + copies.original(failureLine(run, {})));
  return summaryTargetsOf(run.output);
}

// Settles the modules, puts jlink's arguments together, runs it, and then examines the result as
// it would a runtime given by the user. `notes` may be null; it is handed on to requiredModules,
// which checks for that.
std::vector<std::string> linkRuntimeImage(const RuntimeHome& jdk, const JlinkRequest& request,
                                          const std::string& destinationHome,
                                          std::vector<std::string>* notes) {
  std::string jlink = tool(jdk, "jlink");
  std::vector<std::string> arguments;
  // jlink reads ALL-MODULE-PATH as every module on the module path, so neither jdeps nor the
  // service modules are needed in this case.
  if (request.allModules) {
    arguments = {"--module-path", jdk.home + "/jmods", "--add-modules", "ALL-MODULE-PATH"};
  } else {
    std::vector<std::string> modules = request.jars.empty()
                                           ? std::vector<std::string>{"java.base"}
                                           : requiredModules(jdk, request.jars, notes);
    // The extra modules come before the service modules, so a java.desktop that was only asked for
    // also brings in jdk.accessibility.
    for (const std::string& module : request.extraModules) addOnce(modules, module);
    std::vector<std::string> available = availableModules(jdk);
    for (const ServiceModule& module : kServiceModules) {
      bool serves = module.servesOnly == nullptr ||
                    std::find(modules.begin(), modules.end(), module.servesOnly) != modules.end();
      // A service module that the JDK lacks is passed over, since jlink would fail on its name.
      // The extra modules are not filtered this way: an unknown one makes jlink fail, and its
      // message reaches the user.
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
      if (platform::fileStatus(jdk.home + "/jmods").isFolder()) path = jdk.home + "/jmods";
      // Gives, for example, "/jdk/jmods:/libs/a.jar". The names are not needed for the path; they
      // serve the failure message further down.
      for (const auto& [name, file] : request.modulePath) path += (path.empty() ? "" : ":") + file;
      arguments.insert(arguments.begin(), {"--module-path", path});
    }
  }
  if (request.options.empty()) {
    // The base class-data archive stays (--generate-cds-archive): start-up and the JVM's own
    // start-up caches need it. bin/java stays as well.
    arguments.insert(arguments.end(), {"--strip-debug", "--no-header-files", "--no-man-pages",
                                       "--generate-cds-archive"});
  } else {
    // The options given replace the defaults as a whole: with "--no-man-pages" alone, the
    // debugging data and the header files stay.
    arguments.insert(arguments.end(), request.options.begin(), request.options.end());
  }
  arguments.insert(arguments.end(), {"--output", destinationHome});

  // Only the parent is made, because jlink creates the output folder itself and refuses one that
  // exists.
  platform::makeFolders(destinationHome.substr(0, destinationHome.rfind('/')));
  runJdkTool("jlink", jlink, arguments,
             ModuleFiles(request.modulePath.begin(), request.modulePath.end()));
  // Java 25's jlink writes a second archive (lib/server/classes_nocoops.jsa, as large as the
  // first) that serves only heaps without compressed pointers (32 GB and more); it stays only
  // when --jlink-options ask for the archive themselves. Java 17's stays: its dynamic archive,
  // which the start-up cache records, cannot start on such a heap without it.
  if (request.options.empty() && jdk.feature >= 25) {
    platform::removeItem(destinationHome + "/lib/server/classes_nocoops.jsa");
  }
  // Checks that jlink left a usable image and finds where its launcher library lies, which the
  // link needs.
  RuntimeHome made = examineRuntimeHome("jlink's image", destinationHome);
  linkLibrary(destinationHome, "../../" + made.library);
  // Read from the image and not from the list handed to jlink, which adds what the modules
  // require: asking for java.sql also brings java.logging and java.xml.
  return imageModules(destinationHome);
}

// The home is resolved first, so a relative path becomes absolute and a symbolic link such as
// "default-java" is replaced by the folder it leads to now; pointing it elsewhere later does not
// change the bundle. If it cannot be resolved, the home is used as given.
void linkInstalledRuntime(const RuntimeHome& runtime, const std::string& destinationHome) {
  linkLibrary(destinationHome,
              platform::resolvedPath(runtime.home).value_or(runtime.home) + "/" + runtime.library);
}

}  // namespace appbundle
