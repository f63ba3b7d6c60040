#pragma once

#include <string>
#include <vector>

namespace appbundle {

/// A Java runtime image given to `create`, examined: the failures name the option and the home.
struct RuntimeHome {
  std::string home;     // as given
  std::string version;  // JAVA_VERSION of its release file
  int feature = 0;      // the feature (major) version: "17.0.15" gives 17, "1.8.0_402" gives 8
  std::string library;  // its launcher library, relative to the home ("lib/libjli.so")
};

/// Checks that `home` is a runtime image: a folder with a release file naming JAVA_VERSION and a
/// launcher library. Raises the exception otherwise; `option` names the input.
RuntimeHome examineRuntimeHome(const std::string& option, const std::string& home);

/// The folder name of the bundled runtime in Contents/PlugIns, and JVMRuntime. It does not end in
/// ".jdk", so the launcher looks for its library at Contents/Home/lib/jli/libjli.dylib.
inline constexpr const char* kBundledRuntimeName = "runtime";

/// The bundled runtime's Contents/Home below `plugIns`.
std::string bundledRuntimeHome(const std::string& plugIns);

/// A copy of the image at `destinationHome`, with lib/jli/libjli.dylib a relative link to its
/// launcher library: through the link the runtime finds its own home, inside the bundle.
void copyRuntimeImage(const RuntimeHome& runtime, const std::string& destinationHome);

/// A module that a program expects of its runtime though no class names it: a provider of
/// services, added when the JDK has it (and the module it serves is linked).
struct ServiceModule {
  const char* name;
  const char* servesOnly;  // nullptr, or the module without which it is of no use
};

/// Elliptic curves (TLS), the locales, the charsets, PKCS#11, zip file systems, socket options,
/// sun.misc.Unsafe, and the accessibility bridge of a desktop program.
extern const std::vector<ServiceModule> kServiceModules;

/// What goes into a jlinked runtime.
struct JlinkRequest {
  std::vector<std::string> jars;          // jars or class folders, for jdeps
  std::vector<std::string> extraModules;  // --add-modules and the modules the manifest opens
  std::vector<std::string> options;       // in place of the default options, when not empty
  bool allModules = false;                // every module of the JDK
  /// The modules to link besides the JDK's own: their names and files.
  std::vector<std::pair<std::string, std::string>> modulePath;
};

/// The modules the JDK can link: its jmods, else the MODULES of its release file.
std::vector<std::string> availableModules(const RuntimeHome& jdk);

/// The modules of a runtime image, from its release file's MODULES; empty when it names none.
std::vector<std::string> imageModules(const std::string& home);

/// A runtime made by the JDK's jlink at `destinationHome`, with the modules that jdeps finds in
/// the jars, the service modules the JDK has and the extra ones; linked as copyRuntimeImage
/// links. Returns the modules linked; what jdeps left out goes to `notes`.
std::vector<std::string> linkRuntimeImage(const RuntimeHome& jdk, const JlinkRequest& request,
                                          const std::string& destinationHome,
                                          std::vector<std::string>* notes = nullptr);

/// Only lib/jli/libjli.dylib at `destinationHome`, an absolute link to the runtime's library.
void linkInstalledRuntime(const RuntimeHome& runtime, const std::string& destinationHome);

/// The modules that jdeps reports for the jars, read from its answer alone (its warnings are no
/// modules), with java.base when it reports none. The jars are taken as java takes a class
/// path: a modular jar's descriptor counts for nothing there (jdeps reads a copy without it).
/// Classes that none of the jars hold are left out, as java leaves them until they are used,
/// and named in one line of `notes`. Raises the platform exception with jdeps's failure in one
/// line, naming the jar.
std::vector<std::string> requiredModules(const RuntimeHome& jdk,
                                         const std::vector<std::string>& jars,
                                         std::vector<std::string>* notes = nullptr);

/// The modules and other archives that the jars' own classes use, as jdeps's summary (-s)
/// names them (see summaryTargetsOf): each module used, not only the fewest that require the
/// rest; classes that none of the jars hold count for nothing. The jars are taken as
/// requiredModules takes them. Raises the platform exception with jdeps's failure in one line.
std::vector<std::string> usedModules(const RuntimeHome& jdk, const std::vector<std::string>& jars);

}  // namespace appbundle
