#include "appbundle/create_modules.h"

#include <algorithm>
#include <set>

#include "appbundle/bundled_runtime.h"
#include "base/exception.h"
#include "base/strings.h"
#include "platform/file_system.h"
#include "platform/file_tree.h"

namespace appbundle {
namespace {

[[noreturn]] void fail(const std::string& reason) {
  throw base::Exception(base::FailureKind::Create, reason);
}

// The libraries of each JavaFX module, by the start of their file names ("libglass" is
// libglass.so, libglassgtk2.so and libglassgtk3.so). javafx.graphics has glass (both GTK
// variants), the pipelines (OpenGL ES 2 and software), fonts, images and effects.
struct ModuleLibraries {
  const char* module;
  std::vector<const char*> prefixes;
};
const std::vector<ModuleLibraries>& javafxLibraries() {
  static const std::vector<ModuleLibraries> table = {
      {"javafx.graphics",
       {"libglass", "libprism_", "libjavafx_font", "libjavafx_iio", "libdecora_sse"}},
      {"javafx.media", {"libgstreamer-lite", "libjfxmedia", "libavplugin", "libfxplugins"}},
      {"javafx.web", {"libjfxwebkit"}},
  };
  return table;
}

// Where a distribution's OpenJFX keeps its libraries apart from its jars.
std::vector<std::string> distributionLibraryFolders() {
  return {"/usr/lib/x86_64-linux-gnu/jni", "/usr/lib/aarch64-linux-gnu/jni", "/usr/lib/jni",
          "/usr/lib64/openjfx", "/usr/lib/openjfx"};
}

std::vector<std::string> librariesIn(const std::string& folder,
                                     const std::vector<const char*>& prefixes) {
  std::vector<std::string> found;
  std::vector<std::string> names =
      platform::contentsOfDirectory(folder).value_or(std::vector<std::string>{});
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!base::hasSuffix(name, ".so")) continue;
    for (const char* prefix : prefixes) {
      if (base::hasPrefix(name, prefix)) {
        found.push_back(folder + "/" + name);
        break;
      }
    }
  }
  return found;
}

}  // namespace

void checkRuntimeModules(const ModulePlan& plan, const std::vector<std::string>& available) {
  if (available.empty()) return;
  // A module that --add-modules names goes to jlink or the launch as it is; one that a module of
  // the path requires must be there.
  for (const auto& [module, requirer] : plan.requiredBy) {
    if (std::find(available.begin(), available.end(), module) != available.end()) continue;
    fail("module " + module + " not found, required by " + requirer +
         ": it is neither on the --module-path nor in the runtime");
  }
}

std::vector<std::string> javafxNativeLibraries(const std::vector<ModuleFile>& modules) {
  std::vector<std::string> libraries;
  std::set<std::string> names;
  for (const ModuleFile& module : modules) {
    for (const ModuleLibraries& row : javafxLibraries()) {
      if (module.name != row.module) continue;
      // Beside the jar as it is named, and beside the file a link leads to; then the JNI folders.
      std::vector<std::string> folders = {base::folderOf(module.path)};
      if (auto resolved = platform::resolvedPath(module.path)) {
        folders.push_back(base::folderOf(*resolved));
      }
      for (const std::string& folder : distributionLibraryFolders()) folders.push_back(folder);
      for (const std::string& folder : folders) {
        std::vector<std::string> found = librariesIn(folder, row.prefixes);
        if (found.empty()) continue;
        for (const std::string& library : found) {
          if (names.insert(base::lastPathComponent(library)).second) {
            libraries.push_back(library);
          }
        }
        break;
      }
    }
  }
  return libraries;
}

ModulePlan planModules(const CreateOptions& options) {
  ModulePlan plan;
  bool jlink = options.runtimeForm == RuntimeForm::Jlink;
  std::vector<ModuleFile> observed = observeModules(options.modulePath);
  std::vector<std::string> roots;
  if (options.module) {
    std::string module = *options.module;
    std::size_t slash = module.find('/');
    plan.mainModule = module.substr(0, slash);
    if (slash != std::string::npos) plan.mainClass = module.substr(slash + 1);
    if (!plan.mainClass) plan.mainClass = options.mainClass;
    const ModuleFile* main = nullptr;
    for (const ModuleFile& each : observed) {
      if (each.name == *plan.mainModule) main = &each;
    }
    if (main == nullptr) {
      fail("--module " + *plan.mainModule + ": no such module on the --module-path");
    }
    if (!plan.mainClass && main->mainClass) plan.mainClass = main->mainClass;
    if (!plan.mainClass) {
      fail("--module " + *plan.mainModule +
           ": its descriptor records no main class; give --module " + *plan.mainModule + "/CLASS");
    }
    roots.push_back(*plan.mainModule);
  }
  // ALL-MODULE-PATH, ALL-SYSTEM and ALL-DEFAULT name sets of modules, which the launch and
  // jlink expand themselves.
  for (const std::string& module : options.addModules) {
    if (!base::hasPrefix(module, "ALL-")) roots.push_back(module);
  }
  Resolution resolution = resolveModules(roots, observed);
  plan.runtimeModules = resolution.otherModules;
  for (const auto& [required, by] : resolution.requiredBy) {
    for (const ModuleFile& module : observed) {
      if (module.name == by) plan.requiredBy.emplace_back(required, by + " (" + module.path + ")");
    }
  }

  bool automatic = std::any_of(resolution.modules.begin(), resolution.modules.end(),
                               [](const ModuleFile& module) { return module.automatic; });
  for (const ModuleFile& module : resolution.modules) {
    if (module.jmod && !jlink) {
      fail("--module-path " + module.path +
           ": a .jmod is read only by jlink (give --jlink, or "
           "the module's jar)");
    }
    if (module.jmod && automatic) {
      fail("--module-path " + module.path +
           ": a .jmod cannot go with the automatic modules, which jlink does not link");
    }
    plan.javafxGraphics = plan.javafxGraphics || module.name == "javafx.graphics";
  }
  // jlink links no automatic module: with one among them, the path's modules stay files.
  if (jlink && !automatic) {
    plan.linked = resolution.modules;
  } else {
    plan.copied = resolution.modules;
    if (jlink && !resolution.modules.empty()) {
      plan.notes.push_back(
          "the module path holds automatic modules, which jlink cannot link: "
          "its modules go into Contents/Java/modules");
    }
  }
  std::set<std::string> names;
  for (const ModuleFile& module : plan.copied) {
    std::string name = base::lastPathComponent(module.path);
    if (!names.insert(name).second) {
      fail("--module-path: two modules would both be Contents/Java/modules/" + name + " (" +
           module.path + ")");
    }
  }
  plan.nativeLibraries = javafxNativeLibraries(resolution.modules);
  if (plan.javafxGraphics && plan.nativeLibraries.empty()) {
    plan.notes.push_back(
        "no native library of JavaFX was found beside its jars: the bundle "
        "needs them from the system (give --native-libs)");
  }
  return plan;
}

// The modules of the path that the application needs, linked or in Contents/Java/modules, and
// the JavaFX libraries into Contents/MacOS, where java.library.path looks; returns the JVM
// options the modules need.
std::vector<std::string> placeModules(const CreateOptions& options, const ModulePlan& plan,
                                      int runtimeFeature, const std::string& contents) {
  if (!plan.copied.empty()) {
    std::string folder = contents + "/Java/" + kModulesFolder;
    if (platform::itemExists(folder)) {
      throw base::Exception(base::FailureKind::Create, "an input already brings Contents/Java/" +
                                                           std::string(kModulesFolder) +
                                                           ", where the module path's modules go");
    }
    platform::makeFolders(folder);
    for (const ModuleFile& module : plan.copied) {
      platform::copyFile(module.path, folder + "/" + base::lastPathComponent(module.path));
    }
  }
  for (const std::string& library : plan.nativeLibraries) {
    std::string destination = contents + "/MacOS/" + base::lastPathComponent(library);
    if (platform::itemExists(destination)) {
      throw base::Exception(base::FailureKind::Create,
                            library + ": Contents/MacOS/" + base::lastPathComponent(library) +
                                " is there already (from --native-libs?)");
    }
    platform::copyFile(library, destination);
  }
  std::vector<std::string> jvmOptions;
  // What the launch resolves besides the main module, when the runtime does not link it.
  if (!options.addModules.empty() &&
      (options.runtimeForm != RuntimeForm::Jlink || !plan.copied.empty())) {
    std::string list;
    for (const std::string& module : options.addModules) list += (list.empty() ? "" : ",") + module;
    jvmOptions.push_back("--add-modules=" + list);
  }
  // Java 24 and later warn of JavaFX's native code unless it is granted; Java 17 knows the
  // option already, an older runtime does not.
  if (plan.javafxGraphics && runtimeFeature >= 17) {
    jvmOptions.push_back("--enable-native-access=javafx.graphics");
  }
  return jvmOptions;
}

void addModulesToLink(const ModulePlan& plan, JlinkRequest& request) {
  for (const ModuleFile& module : plan.linked) {
    request.modulePath.push_back({module.name, module.path});
    request.extraModules.push_back(module.name);
  }
  for (const std::string& module : plan.runtimeModules) request.extraModules.push_back(module);
  // The automatic modules read every module: jdeps tells which of the runtime's they use.
  for (const ModuleFile& module : plan.copied) request.jars.push_back(module.path);
}

}  // namespace appbundle
