#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <set>
#include <string_view>

#include "appbundle/added_launcher.h"
#include "appbundle/bundled_runtime.h"
#include "appbundle/create_checks.h"
#include "appbundle/create_class_path.h"
#include "appbundle/create_modules.h"
#include "appbundle/create_options.h"
#include "appbundle/desktop_entry.h"
#include "appbundle/file_associations.h"
#include "appbundle/icon.h"
#include "appbundle/info_plist.h"
#include "appbundle/java_desktop.h"
#include "appbundle/manifest_launch.h"
#include "appbundle/tool.h"
#include "appbundle/window_class.h"
#include "base/exception.h"
#include "base/strings.h"
#include "discovery/major_version.h"
#include "formats/jar_file.h"
#include "formats/property_list.h"
#include "formats/unicode.h"
#include "launch/info_keys.h"
#include "platform/file_system.h"
#include "platform/file_tree.h"
#include "platform/process.h"
#include "platform/subprocess.h"

namespace appbundle {
namespace {

[[noreturn]] void fail(const std::string& reason) {
  throw base::Exception(base::FailureKind::Create, reason);
}

formats::JarFile readJar(const std::string& option, const std::string& path) {
  platform::FileStatus kind = platform::fileStatus(path);
  if (!kind.exists()) fail(option + " " + path + ": no such file");
  if (kind.isFolder()) fail(option + " " + path + ": a folder, not a jar");
  // Never opened otherwise: a named pipe would wait for a writer.
  if (platform::fileStatus(path).kind != platform::FileKind::RegularFile) {
    fail(option + " " + path + ": not a regular file");
  }
  if (!platform::isReadableFile(path)) fail(option + " " + path + ": cannot be read");
  base::Result<formats::JarFile> jar = formats::readJarFile(path);
  if (!jar) fail(option + " " + path + ": not a jar (" + jar.failure().reason + ")");
  return *jar;
}

// Anything below the folder that cannot be copied is refused by name before anything is made.
void checkCopyable(const std::string& option, const std::string& folder) {
  try {
    platform::checkCopyable(folder);
  } catch (const base::Exception& refusal) {
    fail(option + " " + folder + ": " + refusal.reason());
  }
}

// An --input or --native-libs folder.
void checkInputFolder(const std::string& option, const std::string& folder) {
  platform::FileStatus kind = platform::fileStatus(folder);
  if (!kind.exists()) fail(option + " " + folder + ": no such folder");
  if (!kind.isFolder()) fail(option + " " + folder + ": not a folder");
  if (!platform::contentsOfDirectory(folder)) fail(option + " " + folder + ": cannot be read");
  checkCopyable(option, folder);
}

// The launcher that was built or installed with this tool: the one beside it.
std::string launcherExecutable() {
  base::Result<std::string> self = platform::executablePath();
  std::string beside = self ? base::folderOf(*self) + "/bundle-launcher" : "";
  if (!beside.empty() && platform::isReadableFile(beside)) return beside;
  if (platform::isReadableFile(APPBUNDLE_INSTALLED_LAUNCHER)) return APPBUNDLE_INSTALLED_LAUNCHER;
  fail("the launcher bundle-launcher is neither beside this tool (" + beside + ") nor at " +
       APPBUNDLE_INSTALLED_LAUNCHER);
}

void note(const std::string& text) {
  std::fprintf(stderr, "appbundle create: %s\n", text.c_str());
}

// Every regular file below an input folder, as the copy places it in Contents/Java (itself or a
// link to it), with its path through the input.
void listHeldFiles(const std::string& input, std::vector<PlacedFile>& held) {
  for (platform::CopiedFile& file : platform::filesOfCopy(input)) {
    held.push_back({std::move(file.source), std::move(file.inCopy)});
  }
}

// What the launcher would put on the class path of the input folders: Classes, then the jars
// (in the order of their names, so that two runs make the same bundle).
void listInputClassPath(const std::string& input, std::vector<PlacedFile>& given) {
  std::vector<std::string> names =
      platform::contentsOfDirectory(input).value_or(std::vector<std::string>{});
  std::sort(names.begin(), names.end());
  if (platform::fileStatus(input + "/Classes").isFolder())
    given.push_back({input + "/Classes", "Classes"});
  for (const std::string& name : names) {
    if (base::hasSuffix(name, ".jar")) given.push_back({input + "/" + name, name});
  }
}

// The folder itself, links and "." resolved; for a folder still to be made, its nearest existing
// parent.
std::string existingFolderOf(const std::string& path) {
  std::string folder = path;
  for (;;) {
    if (std::optional<std::string> resolved = platform::resolvedPath(folder)) return *resolved;
    if (folder == "/" || folder == ".") return platform::resolvedPath(".").value_or("/");
    folder = base::folderOf(folder);
  }
}

bool isWithin(const std::string& path, const std::string& folder) {
  return path == folder || base::hasPrefix(path, folder == "/" ? folder : folder + "/");
}

void checkMainClass(const std::string& mainClass, const std::vector<std::string>& classPath) {
  std::string classFile = base::replacingOccurrences(mainClass, ".", "/") + ".class";
  for (const std::string& entry : classPath) {
    if (platform::fileStatus(entry).isFolder()) {
      if (platform::isReadableFile(entry + "/" + classFile)) return;
      continue;
    }
    base::Result<formats::JarFile> jar = formats::readJarFile(entry);
    if (jar && jar->holdsClass(mainClass)) return;
  }
  fail("the main class " + mainClass + " is in none of the jars (--no-check skips this check)");
}

// Copies a jar or an input folder's entry into Contents/Java, refusing to overwrite one.
void addToJava(const std::string& source, const std::string& javaDirectory) {
  std::string destination = javaDirectory + "/" + base::lastPathComponent(source);
  if (platform::itemExists(destination)) {
    fail("two inputs would both be Contents/Java/" + base::lastPathComponent(source) + " (" +
         source + ")");
  }
  if (platform::fileStatus(source).isFolder()) {
    platform::copyTree(source, destination);
  } else {
    platform::copyFile(source, destination);
  }
}

/// The bundle being assembled, in a temporary folder beside its destination; removed unless
/// it was moved into place.
class Assembly {
 public:
  explicit Assembly(const std::string& destination)
      : folder_(platform::makeFolderBeside(destination)) {}
  ~Assembly() {
    if (!moved_) platform::removeItem(folder_);
  }
  Assembly(const Assembly&) = delete;
  Assembly& operator=(const Assembly&) = delete;

  const std::string& folder() const { return folder_; }
  void moveTo(const std::string& destination, bool replace) {
    platform::moveIntoPlace(folder_, destination, replace);
    moved_ = true;
  }

 private:
  std::string folder_;
  bool moved_ = false;
};

struct CheckedInputs {
  std::string mainClass;
  std::optional<std::string> mainJar;  // the path to copy; absent when an input folder holds it
  std::optional<std::string> iconKind;
  std::optional<RuntimeHome> runtime;
  std::string launcher;
  ClassPathPlan classPath;
  ModulePlan modules;
  std::optional<std::string> javaVersion;  // given, or what the classes need
  ManifestLaunch manifestLaunch;
  bool destinationMissing = false;
  std::optional<std::string> category;  // LSApplicationCategoryType
  // With the icons' source paths.
  std::vector<FileAssociation> fileAssociations;
  std::vector<AddedLauncher> launchers;
};

std::vector<FileAssociation> readFileAssociations(const std::vector<std::string>& paths) {
  std::vector<FileAssociation> associations;
  std::set<std::string> extensions;
  for (const std::string& path : paths) {
    platform::FileStatus kind = platform::fileStatus(path);
    if (!kind.exists() || kind.isFolder()) fail("--file-associations " + path + ": no such file");
    base::Result<std::string> text = platform::readFile(path);
    if (!text)
      fail("--file-associations " + path + ": cannot be read (" + text.failure().reason + ")");
    FileAssociation association = parseFileAssociation(*text, path);
    for (const std::string& extension : association.extensions) {
      if (!extensions.insert(extension).second) {
        fail("--file-associations " + path + ": the extension '" + extension + "' is given twice");
      }
    }
    if (association.icon) checkIcon(*association.icon);
    associations.push_back(std::move(association));
  }
  return associations;
}

// The class path of the bundle, planned from the inputs: the main jar, the other jars in the
// order given, the input folders' class path; each with the jars its manifest names.
ClassPathPlan planBundleClassPath(const CreateOptions& options,
                                  const std::optional<std::string>& mainJar,
                                  const std::optional<std::string>& mainJarInInput) {
  std::vector<PlacedFile> given, held;
  auto addJar = [&](const std::string& path) {
    given.push_back({path, base::lastPathComponent(path)});
    held.push_back({path, base::lastPathComponent(path)});
  };
  if (mainJar) addJar(*mainJar);
  if (mainJarInInput) given.push_back({*mainJarInInput, *options.mainJar});
  for (const std::string& jar : options.jars) addJar(jar);
  for (const std::string& input : options.inputs) {
    listInputClassPath(input, given);
    listHeldFiles(input, held);
  }
  for (const std::string& entry : options.classPath) {
    if (!isFolderWildcard(entry)) continue;
    std::vector<PlacedFile> jars = jarsOfBundleFolder(entry, held);
    if (jars.empty()) fail("--class-path " + entry + ": the inputs bring no jar into that folder");
    given.insert(given.end(), jars.begin(), jars.end());  // the main jar stays where it came
  }
  return planClassPath(given, held, options.copyClassPath);
}

// The sources of the jars on the class path and those it reaches outside the bundle.
std::vector<std::string> classPathSources(const ClassPathPlan& plan) {
  std::vector<std::string> sources;
  for (const ClassPathPlan::Entry& entry : plan.entries) sources.push_back(entry.file.source);
  sources.insert(sources.end(), plan.outside.begin(), plan.outside.end());
  return sources;
}

RuntimeOffer runtimeOffer(const CreateOptions& options, const CheckedInputs& checked) {
  RuntimeOffer offer;
  if (checked.runtime) {
    offer.feature = checked.runtime->feature;
    std::vector<std::string> modules = options.runtimeForm == RuntimeForm::Jlink
                                           ? availableModules(*checked.runtime)
                                           : imageModules(checked.runtime->home);
    // A runtime whose modules cannot be listed is taken to have them all.
    if (!modules.empty()) offer.modules = modules;
  } else if (checked.javaVersion) {
    offer.feature = discovery::extractMajorVersion(checked.javaVersion);
  }
  return offer;
}

const char* runtimeOption(RuntimeForm form) {
  switch (form) {
    case RuntimeForm::Image:
      return "--runtime-image";
    case RuntimeForm::Jlink:
      return "--jlink";
    case RuntimeForm::Link:
      return "--link-runtime";
    case RuntimeForm::None:
      break;
  }
  return "";
}

// Everything that can be checked before anything is made.
CheckedInputs checkInputs(const CreateOptions& options, const std::string& bundlePath) {
  checkName(options.name);
  checkIdentifier(options.identifier);
  checkApplicationJar(options.applicationJar);
  CheckedInputs checked;
  platform::FileStatus destination = platform::fileStatus(options.destination);
  checked.destinationMissing = !destination.exists();
  if (destination.exists() && !destination.isFolder()) {
    fail("--dest " + options.destination + ": not a folder");
  }
  if (platform::itemExists(bundlePath) && !options.force) {
    fail(bundlePath + " already exists (--force replaces it)");
  }
  std::optional<std::string> manifestMainClass;
  std::string mainManifest;
  std::string mainJarInBundle;
  std::optional<std::string> mainJarInInputPath;
  if (options.mainJar) {
    // As with jpackage, a relative --main-jar may name a jar of an --input folder.
    std::string path = *options.mainJar;
    bool inInput = false;
    if (!base::hasPrefix(path, "/") && !platform::itemExists(path)) {
      for (const std::string& input : options.inputs) {
        if (platform::itemExists(input + "/" + path)) {
          path = input + "/" + path;
          inInput = true;
          break;
        }
      }
    }
    formats::JarFile jar = readJar("--main-jar", path);
    manifestMainClass = jar.manifestAttribute("Main-Class");
    mainManifest = jar.manifest.value_or("");
    if (!inInput) checked.mainJar = path;
    if (inInput) mainJarInInputPath = path;
    mainJarInBundle = inInput ? *options.mainJar : base::lastPathComponent(path);
  }
  for (const std::string& jar : options.jars) readJar("--jar", jar);
  std::string destinationFolder = existingFolderOf(options.destination);
  for (const std::string& input : options.inputs) {
    checkInputFolder("--input", input);
    std::string folder = platform::resolvedPath(input).value_or(input);
    if (isWithin(destinationFolder, folder)) {
      fail("--input " + input + ": the folder holds the destination " + options.destination +
           "; give a --dest outside it");
    }
  }
  checked.modules = planModules(options);
  if (options.module) {
    checked.mainClass = checked.modules.mainClass.value_or("");
  } else if (options.mainClass) {
    checked.mainClass = *options.mainClass;
  } else if (manifestMainClass && !manifestMainClass->empty()) {
    // java -jar takes "a/b/Main" for "a.b.Main", and so does the launch; the desktop's window
    // class is made from the dotted name.
    checked.mainClass = base::replacingOccurrences(*manifestMainClass, "/", ".");
  } else {
    fail("--main-jar " + *options.mainJar +
         ": its manifest names no Main-Class; give --main-class");
  }
  for (const std::string& folder : options.nativeLibs) checkInputFolder("--native-libs", folder);
  if (options.category) {
    checked.category = applicationCategoryFor(*options.category);
    if (!checked.category) {
      fail("--category " + *options.category +
           ": neither a freedesktop main category (Development, Game, ...) nor an Apple one "
           "(public.app-category.developer-tools, ...)");
    }
  }
  if (options.icon) checked.iconKind = checkIcon(*options.icon);
  if (options.runtimeForm != RuntimeForm::None) {
    checked.runtime = examineRuntimeHome(runtimeOption(options.runtimeForm), options.runtimeHome);
    std::vector<std::string> available = options.runtimeForm == RuntimeForm::Jlink
                                             ? availableModules(*checked.runtime)
                                             : imageModules(checked.runtime->home);
    checkRuntimeModules(checked.modules, available);
    if (options.runtimeForm == RuntimeForm::Image) {
      checkCopyable(runtimeOption(options.runtimeForm), options.runtimeHome);
    }
  }
  checked.fileAssociations = readFileAssociations(options.fileAssociations);
  for (const std::string& value : options.addLaunchers) {
    AddedLauncher launcher = readAddedLauncher(value, options.name);
    for (const AddedLauncher& earlier : checked.launchers) {
      if (earlier.name == launcher.name) fail("--add-launcher " + launcher.name + ": given twice");
    }
    if (launcher.icon) checkIcon(*launcher.icon);
    checked.launchers.push_back(std::move(launcher));
  }
  checked.launcher = launcherExecutable();

  std::optional<std::string> mainInInput;
  if (options.mainJar && !checked.mainJar) mainInInput = mainJarInInputPath;
  checked.classPath = planBundleClassPath(options, checked.mainJar, mainInInput);
  checked.javaVersion = options.javaVersion;
  if (!checked.javaVersion && !checked.runtime) {
    std::vector<std::string> sources = classPathSources(checked.classPath);
    for (const ModuleFile& module : checked.modules.copied) sources.push_back(module.path);
    checked.javaVersion = javaVersionOfClasses(sources);
  }
  checked.manifestLaunch = manifestLaunchOptions(
      mainManifest, "$APP_ROOT/Contents/Java/" + mainJarInBundle, runtimeOffer(options, checked));
  return checked;
}

// The launcher, stripped of its symbols and debugging sections whatever the build type (a
// default build's is twenty times the size); copied as it is where binutils' strip is missing.
void copyLauncher(const std::string& launcher, const std::string& destination) {
  platform::copyFile(launcher, destination);
  std::optional<std::string> strip = platform::findProgramOnPath("strip");
  if (!strip) {
    note("note: no strip (binutils) on PATH: the launcher is copied unstripped");
    return;
  }
  platform::SubprocessResult run = runHelper(*strip, {"--strip-unneeded", destination}, true);
  if (base::Result<void> ran = helperRan("strip", run); !ran) fail(ran.failure().reason);
  if (run.exitStatus != 0) {
    note("note: strip failed, the launcher is copied unstripped: " +
         base::trimmingWhitespaceAndNewlines(run.error));
    platform::removeItem(destination);
    platform::copyFile(launcher, destination);
  }
}

// The copy's manifest without Class-Path. A signed jar's stays as it is: the signature covers the
// manifest's main section, and java refuses a jar whose signature no longer matches.
void dropClassPath(const std::string& jarPath) {
  base::Result<formats::JarFile> jar = formats::readJarFile(jarPath);
  if (!jar || !jar->manifestAttribute("Class-Path")) return;
  if (jar->isSigned()) {
    note("note: " + jarPath.substr(jarPath.rfind("/Contents/") + 1) +
         " is signed, so its manifest keeps its Class-Path; the jars it names are in the bundle "
         "all the same");
    return;
  }
  formats::dropManifestAttribute(jarPath, "Class-Path");
}

// The jars from outside come in, and with copying, no manifest in the bundle names what the
// bundle does not hold where it names it: the class path lists them all.
std::vector<std::string> placeClassPath(const CheckedInputs& checked, const std::string& java) {
  std::vector<std::string> entries;
  for (const ClassPathPlan::Entry& entry : checked.classPath.entries) {
    std::string path = java + "/" + entry.file.inBundle;
    if (entry.copy) platform::copyFile(entry.file.source, path);
    // Rewritten where it lies: a link of the bundle to it stays a link.
    if (entry.dropsClassPath) dropClassPath(platform::resolvedPath(path).value_or(path));
    entries.push_back(path);
  }
  return entries;
}

// JVMClassPath, in the order planned, always: the launcher's own scan of Contents/Java sees
// only the jars at its top, in the folder's order, and lists the folder at every launch.
std::vector<std::string> classPathSetting(const CreateOptions& options, const ClassPathPlan& plan) {
  std::vector<std::string> setting;
  for (const ClassPathPlan::Entry& entry : plan.entries) {
    // The launcher puts the cached copy of the application jar first by itself.
    if (options.applicationJar && entry.file.inBundle == *options.applicationJar) continue;
    setting.push_back("$APP_ROOT/Contents/Java/" + entry.file.inBundle);
  }
  // A folder's jars are on the list already, each by its name.
  for (const std::string& entry : options.classPath)
    if (!isFolderWildcard(entry)) setting.push_back(entry);
  // With the application jar alone the list is empty and not written: an empty one would leave
  // an empty entry (the working folder) after the cached copy, where the scan skips that jar.
  return setting;
}

// Each added launcher: a copy of the launcher under its name, its icon, and its settings over
// the bundle's, as the bundle's options with the launcher's own would make them.
formats::PropertyList addLaunchers(const CreateOptions& options, const CheckedInputs& checked,
                                   const BundleFacts& facts, const formats::PropertyList& info,
                                   const std::vector<std::string>& reached,
                                   const std::string& contents) {
  formats::PropertyList launchers;
  launchers.kind = formats::PropertyList::Kind::Dictionary;
  for (const AddedLauncher& launcher : checked.launchers) {
    std::string executable = contents + "/MacOS/" + launcher.name;
    if (platform::itemExists(executable)) {
      fail("--add-launcher " + launcher.name + ": Contents/MacOS/" + launcher.name +
           " is there already (--native-libs)");
    }
    copyLauncher(checked.launcher, executable);
    CreateOptions own = options;
    BundleFacts ownFacts = facts;
    if (launcher.mainClass) {
      if (options.check) checkMainClass(*launcher.mainClass, reached);
      ownFacts.mainClass = *launcher.mainClass;
    }
    if (launcher.arguments) own.arguments = *launcher.arguments;
    if (launcher.javaOptions) own.javaOptions = *launcher.javaOptions;
    if (launcher.description) own.description = *launcher.description;
    if (launcher.icon) {
      ownFacts.iconFile = launcher.name + "." + checkIcon(*launcher.icon);
      platform::copyFile(*launcher.icon, contents + "/Resources/" + *ownFacts.iconFile);
    }
    formats::PropertyList settings = launcherSettings(info, bundleInfo(own, ownFacts));
    // The executable that the settings are of, for the tools that make its menu entry.
    formats::PropertyList executableName;
    executableName.string = launcher.name;
    settings.dictionary.push_back({launch::keys::CFBundleExecutable, executableName});
    if (launcher.menuEntry) {
      formats::PropertyList yes;
      yes.kind = formats::PropertyList::Kind::Boolean;
      yes.boolean = true;
      settings.dictionary.push_back({launch::keys::AppBundleMenuEntry, yes});
    }
    launchers.dictionary.push_back({launcher.name, std::move(settings)});
  }
  return launchers;
}

struct Made {
  std::vector<std::string> modules;  // of a jlinked runtime
  std::vector<std::string> notes;    // what jdeps left out
  std::size_t copiedJars = 0;
};

// JVMNeedsDesktop: the user's word; else whether jdeps finds java.desktop in the jars (for a
// jlinked runtime, whether it was linked: from what jdeps found, or with every module); else,
// with a note, yes.
bool needsDesktop(const CreateOptions& options, const CheckedInputs& checked, const Made& made,
                  const std::string& contents) {
  if (options.needsDesktop) return *options.needsDesktop;
  if (options.runtimeForm == RuntimeForm::Jlink) {
    return std::find(made.modules.begin(), made.modules.end(), "java.desktop") !=
           made.modules.end();
  }
  std::vector<std::string> classPath = bundleClassPath(base::folderOf(contents));
  classPath.insert(classPath.end(), checked.classPath.outside.begin(),
                   checked.classPath.outside.end());
  std::optional<std::string> jdk;
  if (checked.runtime) jdk = checked.runtime->home;
  base::Result<bool> uses = usesJavaDesktop(classPath, jdepsHome(jdk));
  if (uses) return *uses;
  note(
      "note: JVMNeedsDesktop is true, as jdeps could not tell whether the application shows "
      "windows (" +
      uses.failure().reason + "); --no-needs-desktop says it does not");
  return true;
}

Made assemble(const CreateOptions& options, const CheckedInputs& checked,
              const std::string& contents) {
  Made made;
  platform::makeFolders(contents + "/MacOS");
  copyLauncher(checked.launcher, contents + "/MacOS/" + options.name);
  for (const std::string& folder : options.nativeLibs) {
    for (const std::string& name :
         platform::contentsOfDirectory(folder).value_or(std::vector<std::string>{})) {
      if (platform::itemExists(contents + "/MacOS/" + name)) {
        fail("--native-libs " + folder + ": two files would both be Contents/MacOS/" + name);
      }
    }
    platform::copyFolderContents(folder, contents + "/MacOS");
  }

  std::string java = contents + "/Java";
  platform::makeFolders(java);
  for (const std::string& input : options.inputs) {
    for (const std::string& name :
         platform::contentsOfDirectory(input).value_or(std::vector<std::string>{})) {
      if (platform::itemExists(java + "/" + name)) {
        fail("two inputs would both be Contents/Java/" + name + " (" + input + "/" + name + ")");
      }
    }
    // One copy of the whole folder, so that each folder in it is copied once, however many of
    // its entries lead to it.
    platform::copyFolderContents(input, java);
  }
  if (checked.mainJar) addToJava(*checked.mainJar, java);
  for (const std::string& jar : options.jars) addToJava(jar, java);
  if (options.applicationJar && !platform::isReadableFile(java + "/" + *options.applicationJar)) {
    fail("--application-jar " + *options.applicationJar + ": no such jar in Contents/Java");
  }
  std::vector<std::string> classPath = placeClassPath(checked, java);
  for (const ClassPathPlan::Entry& entry : checked.classPath.entries) made.copiedJars += entry.copy;
  std::vector<std::string> reached = classPath;
  reached.insert(reached.end(), checked.classPath.outside.begin(), checked.classPath.outside.end());
  if (options.check && !options.module) checkMainClass(checked.mainClass, reached);
  int feature = checked.runtime ? checked.runtime->feature
                                : discovery::extractMajorVersion(checked.javaVersion);
  std::vector<std::string> moduleOptions =
      placeModules(options, checked.modules, feature, contents);

  BundleFacts facts;
  facts.mainClass = checked.mainClass;
  facts.javaVersion = checked.javaVersion;
  facts.classPath = classPathSetting(options, checked.classPath);
  facts.manifestOptions = checked.manifestLaunch.options;
  facts.moduleOptions = moduleOptions;
  facts.mainModule = checked.modules.mainModule;
  if (!checked.modules.copied.empty()) facts.modulePath = {kModulePathEntry};
  facts.category = checked.category;
  // Always there, as in every bundle: the place for icons, string tables and a working folder.
  platform::makeFolders(contents + "/Resources");
  if (options.icon) {
    facts.iconFile = options.name + "." + *checked.iconKind;
    platform::copyFile(*options.icon, contents + "/Resources/" + *facts.iconFile);
  }
  for (FileAssociation association : checked.fileAssociations) {
    if (association.icon) {
      std::string name = association.extensions.front() + "." + checkIcon(*association.icon);
      platform::copyFile(*association.icon, contents + "/Resources/" + name);
      association.icon = name;
    }
    facts.fileAssociations.push_back(std::move(association));
  }
  if (checked.runtime) {
    facts.runtimeName = kBundledRuntimeName;
    std::string home = bundledRuntimeHome(contents + "/PlugIns");
    if (options.runtimeForm == RuntimeForm::Image) copyRuntimeImage(*checked.runtime, home);
    if (options.runtimeForm == RuntimeForm::Jlink) {
      JlinkRequest request{
          reached, options.addModules, options.jlinkOptions, options.jlinkAllModules, {}};
      for (const std::string& module : checked.manifestLaunch.modules) {
        request.extraModules.push_back(module);
      }
      addModulesToLink(checked.modules, request);
      made.modules = linkRuntimeImage(*checked.runtime, request, home, &made.notes);
    }
    if (options.runtimeForm == RuntimeForm::Link) linkInstalledRuntime(*checked.runtime, home);
  }
  facts.needsDesktop = needsDesktop(options, checked, made, contents);
  formats::PropertyList info = bundleInfo(options, facts);
  if (!checked.launchers.empty()) {
    info.dictionary.push_back({launch::keys::AppBundleLaunchers,
                               addLaunchers(options, checked, facts, info, reached, contents)});
  }
  platform::writeNewFile(contents + "/Info.plist", formats::xmlPropertyList(info));
  return made;
}

// The bytes of the files below the folder, links not followed.
std::uintmax_t treeSize(const std::string& folder) {
  namespace fs = std::filesystem;
  std::uintmax_t size = 0;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && !it->is_symlink(error)) size += it->file_size(error);
  }
  return size;
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// The jars that manifests name and that do not exist: one line, or with more than one, their
// count (a Debian program's manifests may name dozens); --verbose lists them all.
void noteSkipped(const std::vector<std::string>& skipped, bool verbose) {
  if (skipped.size() == 1 || verbose) {
    for (const std::string& line : skipped) note("warning: " + line);
  } else if (!skipped.empty()) {
    note("warning: " + std::to_string(skipped.size()) +
         " jars that the manifests' Class-Path name do not exist: skipped, as java skips them "
         "(--verbose lists them)");
  }
}

// What was made, after its path: the runtime, the class path and the size.
void printSummary(const CreateOptions& options, const CheckedInputs& checked, const Made& made,
                  const std::string& bundlePath) {
  std::printf("%s\n", bundlePath.c_str());
  switch (options.runtimeForm) {
    case RuntimeForm::None:
      std::printf("  runtime: none in the bundle; the launcher searches for Java %s\n",
                  checked.javaVersion.value_or("of any version").c_str());
      break;
    case RuntimeForm::Image:
      std::printf("  runtime: a copy of %s (Java %s)\n", options.runtimeHome.c_str(),
                  checked.runtime->version.c_str());
      break;
    case RuntimeForm::Jlink:
      std::printf("  runtime: linked by jlink from %s (Java %s), %zu modules: %s\n",
                  options.runtimeHome.c_str(), checked.runtime->version.c_str(),
                  made.modules.size(), joined(made.modules, ",").c_str());
      break;
    case RuntimeForm::Link:
      std::printf("  runtime: a link to %s (Java %s)\n", options.runtimeHome.c_str(),
                  checked.runtime->version.c_str());
      break;
  }
  std::size_t entries = checked.classPath.entries.size();
  std::printf("  class path: %zu %s, %zu copied from the manifests' Class-Path\n", entries,
              entries == 1 ? "entry" : "entries", made.copiedJars);
  if (options.wmClass) {
    std::printf("  window class: %s (--wm-class)\n", options.wmClass->c_str());
  } else {
    std::optional<std::string> javafx =
        javafxWindowClass(checked.mainClass, bundleJars(bundlePath));
    std::printf("  window class: %s (from the main class; --wm-class sets another)\n",
                (javafx ? *javafx : windowClassFor(checked.mainClass)).c_str());
  }
  const ModulePlan& modules = checked.modules;
  if (modules.mainModule) {
    std::printf("  main module: %s, class %s\n", modules.mainModule->c_str(),
                checked.mainClass.c_str());
  }
  auto names = [](const std::vector<ModuleFile>& list) {
    std::vector<std::string> named;
    for (const ModuleFile& module : list) named.push_back(module.name);
    return named;
  };
  if (!modules.linked.empty()) {
    std::printf("  modules linked into the runtime: %s\n",
                joined(names(modules.linked), ",").c_str());
  }
  if (!modules.copied.empty()) {
    std::printf("  modules in Contents/Java/modules: %s\n",
                joined(names(modules.copied), ",").c_str());
  }
  if (!modules.nativeLibraries.empty()) {
    std::printf("  JavaFX native libraries in Contents/MacOS: %zu\n",
                modules.nativeLibraries.size());
  }
  std::printf("  size: %.1f MB\n", static_cast<double>(treeSize(bundlePath)) / 1e6);
}

}  // namespace

int runCreate(const Arguments& arguments) {
  // SIGINT, SIGTERM and SIGHUP end the tools that run (jdeps, jlink) and then the tool itself,
  // once the hidden folder is gone.
  platform::InterruptibleScope interruptible;
  try {
    CreateOptions options = parseCreateOptions(arguments);
    if (options.help) {
      std::fputs(createUsage(), stdout);
      return 0;
    }
    std::string destination = options.destination;
    while (destination.size() > 1 && destination.back() == '/') destination.pop_back();
    std::string bundlePath = destination + "/" + options.name + ".app";
    CheckedInputs checked = checkInputs(options, bundlePath);
    noteSkipped(checked.classPath.skipped, options.verbose);
    for (const std::string& line : checked.manifestLaunch.notes) note("note: " + line);
    for (const std::string& line : checked.modules.notes) note("note: " + line);

    MadeDestination madeDestination(destination, checked.destinationMissing);
    Made made;
    {
      Assembly assembly(bundlePath);
      made = assemble(options, checked, assembly.folder() + "/Contents");
      stopIfInterrupted();
      assembly.moveTo(bundlePath, options.force);
    }
    madeDestination.keep();
    for (const std::string& line : made.notes) note("note: " + line);
    printSummary(options, checked, made, bundlePath);
    return 0;
  } catch (const base::Exception& failure) {
    std::fprintf(stderr, "appbundle create: %s\n", failure.reason().c_str());
    if (failure.kind() != base::FailureKind::Usage) return 1;
    std::fputs("Try 'appbundle create --help'.\n", stderr);
    return 2;
  } catch (const std::exception& failure) {
    // Out of memory, say: still one message, and the half-made bundle is gone by now.
    std::fprintf(stderr, "appbundle create: %s\n", failure.what());
    return 1;
  }
}

}  // namespace appbundle
