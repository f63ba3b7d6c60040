#pragma once

#include <optional>
#include <string>
#include <vector>

#include "appbundle/create_options.h"
#include "appbundle/module_path.h"

/// The modules of a bundle that `create` makes from --module-path, --module and --add-modules:
/// which of the path's modules the application needs, whether they are linked into a --jlink
/// runtime or go into Contents/Java/modules, and the native libraries of JavaFX's modules.
namespace appbundle {

struct ModulePlan {
  std::optional<std::string> mainModule;    // JVMMainModule
  std::optional<std::string> mainClass;     // --module's class, --main-class, or the descriptor's
  std::vector<ModuleFile> copied;           // into Contents/Java/modules (JVMModulePath)
  std::vector<ModuleFile> linked;           // into the --jlink runtime
  std::vector<std::string> runtimeModules;  // the runtime's own modules they require
  /// For a runtime module, a module of the path that requires it, and that module's file.
  std::vector<std::pair<std::string, std::string>> requiredBy;
  std::vector<std::string> notes;
  /// JavaFX's native libraries for the modules taken, by their source paths.
  std::vector<std::string> nativeLibraries;
  bool javafxGraphics = false;
};

/// The folder of Contents/Java that holds the modules, and the JVMModulePath entry naming it.
inline constexpr const char* kModulesFolder = "modules";
inline constexpr const char* kModulePathEntry = "$APP_ROOT/Contents/Java/modules";

/// Plans the modules from the options; raises the platform exception named "CreateError" for a
/// --module that the path lacks, a .jmod without --jlink, or two modules' files of one name.
ModulePlan planModules(const CreateOptions& options);

/// Raises the platform exception named "CreateError" for a module that the plan needs of the
/// runtime but `available` lacks, naming the module that requires it and its jar.
void checkRuntimeModules(const ModulePlan& plan, const std::vector<std::string>& available);

/// The JavaFX libraries for the JavaFX modules among `modules`: beside their jars (an SDK's
/// lib/), else in the JNI folders of a distribution's OpenJFX; only the libraries of the modules
/// taken (media and WebKit only with javafx.media and javafx.web).
std::vector<std::string> javafxNativeLibraries(const std::vector<ModuleFile>& modules);

/// The modules of the path that the application needs into Contents/Java/modules and JavaFX's
/// libraries into Contents/MacOS (below `contents`); returns the JVM options the modules need
/// (`--add-modules=`, and JavaFX's native access on a runtime of Java `runtimeFeature` 17 or
/// later).
std::vector<std::string> placeModules(const CreateOptions& options, const ModulePlan& plan,
                                      int runtimeFeature, const std::string& contents);

/// What jlink gets of the plan: the modules to link and the files they are in.
struct JlinkRequest;
void addModulesToLink(const ModulePlan& plan, JlinkRequest& request);

}  // namespace appbundle
