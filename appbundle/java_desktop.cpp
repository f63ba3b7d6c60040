/*
 * Finds out whether a program needs java.desktop by listing its jars, choosing a JDK and searching
 * the modules that jdeps reports. The results of bundleClassPath and jdepsHome are the two
 * arguments of usesJavaDesktop, which returns an empty class path, an absent JDK or a failed run
 * as a Failure.
 */
#include "appbundle/java_desktop.h"

#include <algorithm>
#include <filesystem>

#include "appbundle/bundled_runtime.h"
#include "base/exception.h"
#include "base/strings.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/subprocess.h"

namespace appbundle {

namespace fs = std::filesystem;

std::vector<std::string> bundleClassPath(const std::string& bundlePath) {
  std::vector<std::string> entries;
  std::string java = bundlePath + "/Contents/Java";
  std::error_code error;
  // With an error_code, a missing Contents/Java gives an end iterator instead of an exception, so
  // the list simply has no jars. A failing increment ends the walk and keeps what was found.
  for (auto it = fs::recursive_directory_iterator(java, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::string path = it->path().string();
    if (it->is_regular_file() && base::hasSuffix(path, ".jar")) entries.push_back(path);
  }
  if (platform::fileStatus(java + "/Classes").isFolder()) entries.push_back(java + "/Classes");
  // Directory iteration has no fixed order, so sorting keeps the class path the same from run to
  // run.
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::optional<std::string> jdepsHome(const std::optional<std::string>& preferred) {
  auto hasJdeps = [](const std::string& home) {
    return platform::isReadableFile(home + "/bin/jdeps");
  };
  if (preferred && hasJdeps(*preferred)) return preferred;
  std::optional<std::string> javaHome = platform::environmentVariable("JAVA_HOME");
  if (javaHome && hasJdeps(*javaHome)) return javaHome;
  if (std::optional<std::string> jdeps = platform::findProgramOnPath("jdeps")) {
    if (std::optional<std::string> real = platform::resolvedPath(*jdeps)) {
      // Two parent steps drop the file name and bin: /opt/jdk/bin/jdeps gives /opt/jdk.
      return fs::path(*real).parent_path().parent_path().string();
    }
  }
  return std::nullopt;
}

base::Result<bool> usesJavaDesktop(const std::vector<std::string>& classPath,
                                   const std::optional<std::string>& jdkHome) {
  // Nothing that jdeps could be started on, or no jdeps to start.
  constexpr base::FailureKind kNone = base::FailureKind::InvalidArgument;
  if (classPath.empty()) return base::Failure{kNone, "no jar or class folder to look at"};
  if (!jdkHome) return base::Failure{kNone, "no JDK's jdeps (JAVA_HOME, PATH)"};
  try {
    RuntimeHome jdk = examineRuntimeHome("jdeps", *jdkHome);
    std::vector<std::string> modules = usedModules(jdk, classPath);
    return std::find(modules.begin(), modules.end(), "java.desktop") != modules.end();
  } catch (const base::Exception& failure) {
    // An interruption must not become a Failure, which callers read as a yes and carry on from.
    if (platform::interruption() != 0) throw;
    return base::Failure{failure.kind(), failure.reason()};
  }
}

}  // namespace appbundle
