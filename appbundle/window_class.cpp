#include "appbundle/window_class.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>

#include "base/strings.h"
#include "formats/class_file.h"
#include "formats/jar_file.h"

namespace appbundle {
namespace {

constexpr const char* kJavafxApplication = "javafx.application.Application";

// Far more than any real class hierarchy is deep; a bound on a chain that loops.
constexpr int kDeepestChain = 64;

struct Jar {
  std::string path;
  std::set<std::string> entries;
};

// The superclass of the class in the first jar that holds it; absent when none holds it.
std::optional<std::string> superclassOf(const std::string& className,
                                        const std::vector<Jar>& jars) {
  std::string entry = base::replacingOccurrences(className, ".", "/") + ".class";
  for (const Jar& jar : jars) {
    if (jar.entries.count(entry) == 0) continue;
    std::optional<std::string> bytes = formats::readJarEntry(jar.path, entry);
    if (!bytes) return std::nullopt;
    std::optional<formats::ClassNames> names = formats::readClassNames(*bytes);
    if (!names) return std::nullopt;
    return names->superclass;
  }
  return std::nullopt;
}

}  // namespace

bool isJavafxApplication(const std::string& className, const std::vector<std::string>& jars) {
  std::vector<Jar> read;
  for (const std::string& path : jars) {
    std::string error;
    if (std::optional<formats::JarFile> jar = formats::readJarFile(path, error)) {
      read.push_back({path, std::move(jar->entries)});
    }
  }
  std::string current = className;
  for (int depth = 0; depth < kDeepestChain; ++depth) {
    std::optional<std::string> superclass = superclassOf(current, read);
    if (!superclass) return false;
    if (*superclass == kJavafxApplication) return true;
    current = *superclass;
  }
  return false;
}

std::vector<std::string> bundleJars(const std::string& bundlePath) {
  namespace fs = std::filesystem;
  std::vector<std::string> jars;
  std::error_code error;
  fs::recursive_directory_iterator it(bundlePath + "/Contents/Java",
                                      fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && it->path().extension() == ".jar") {
      jars.push_back(it->path().string());
    }
  }
  std::sort(jars.begin(), jars.end());
  return jars;
}

}  // namespace appbundle
